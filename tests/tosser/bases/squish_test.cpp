#include <gtest/gtest.h>

#include "tests/test_support/tosser_fixture.h"
#include "tosser/bases/squish_base.h"
#include "tosser/bases/squish_export.h"

namespace qir {
namespace {
}  // namespace
}  // namespace qir
