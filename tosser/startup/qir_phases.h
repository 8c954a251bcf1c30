#pragma once
// The phases and base drivers that this build of qir has, as the run modes take them.
#include "tosser/startup/run_modes.h"

namespace qir {

RunPhases qir_phases();

}  // namespace qir
