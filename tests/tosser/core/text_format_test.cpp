// The number writers that stand in for printf where the screen and the journal write
// for every message: the same characters as the printf formats they replace.
#include <gtest/gtest.h>

#include "common/ftn_address.h"
#include "tosser/core/text_format.h"

namespace qir {
namespace {

TEST(TextFormat, NumberWritersGiveWhatPrintfGives) {
    for (const unsigned long v : {0ul, 7ul, 42ul, 9999ul, 10000ul, 123456789ul, 4294967295ul}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(padded_number(v, 4), format_text("%4lu", v));
        EXPECT_EQ(padded_number(v, 8), format_text("%8lu", v));
        EXPECT_EQ(hex_number(v, 8), format_text("%08lx", v));
    }
    for (const ftn::FtnAddress a : {ftn::FtnAddress{}, ftn::FtnAddress{2, 250, 1, 0}, ftn::FtnAddress{65535, 65535, 65535, 65535}})
        EXPECT_EQ(ftn::format_address(a), format_text("%u:%u/%u.%u", unsigned(a.zone), unsigned(a.net),
                                                      unsigned(a.node), unsigned(a.point)));
}

}  // namespace
}  // namespace qir
