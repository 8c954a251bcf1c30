#include "tosser/startup/qir_phases.h"

#include <memory>

#include "tosser/areas/dupe.h"
#include "tosser/bases/jam_base.h"
#include "tosser/bases/msg_base.h"
#include "tosser/bases/squish_base.h"
#include "tosser/export/areafix_responses.h"
#include "tosser/export/export_scan.h"
#include "tosser/export/packet_writer.h"
#include "tosser/import/inbound_scan.h"

namespace qir {

// Each phase is plugged in here as it is written: the inbound scan for I and B, the export
// scan for E and B, AreaFix for F, and the drivers of the message bases.
RunPhases qir_phases() {
    RunPhases p;
    p.install_drivers = [](RunContext& ctx) {
        qir::install_driver(ctx, area_type::kStoredMsg, std::make_shared<MsgBaseDriver>());
        qir::install_driver(ctx, area_type::kSquish, std::make_shared<SquishDriver>());
        qir::install_driver(ctx, area_type::kJam, std::make_shared<JamDriver>());
        ctx.shutdown.add(ShutdownStep::trim_dupes, "dupe files", [&ctx] { trim_dupe_files(ctx); });
        install_packet_writer(ctx);
    };
    p.inbound_scan = inbound_scan;
    p.export_scan = export_scan;
    p.send_areafix_responses = send_areafix_responses;
    return p;
}

}  // namespace qir
