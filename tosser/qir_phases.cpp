#include "tosser/qir_phases.h"

namespace qir {

// Each phase is plugged in here as it is written: the inbound scan for I and B, the export
// scan for E and B, AreaFix for F, and the drivers of the message bases.
RunPhases qir_phases() {
    RunPhases p;
    return p;
}

}  // namespace qir
