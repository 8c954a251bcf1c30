// An inbound Type 3 packet as the Type 3 reader gets it, driven through the dispatcher into
// scratch *.MSG areas, a netmail area, a dupe file, bad mail and outbound packets for a
// Type 3 and a Type 2 link, so that the Type 3 writer sees every message the reader makes.
// The first byte picks the settings (break length, debug, find_once, fix_dupes_later); the
// rest is the packet. Every input gets a fresh file system in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/shared_file.h"
#include "platform/text_screen.h"
#include "fuzz/fuzz_node.h"
#include "tests/test_support/memory_file_system.h"
#include "tosser/areas/dupe.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/msg_base.h"
#include "tosser/core/shutdown.h"
#include "tosser/export/packet_writer.h"
#include "tosser/import/type3_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzNode node;
    const std::string& dir = FuzzNode::kDir;
    std::unique_ptr<qir::RunContext>& ctx = node.ctx;
    qir::Settings& s = ctx->settings;
    static const std::uint16_t kBreaks[] = {0, 1, 200, 6, 64, 4000, 65535, 40000};
    const std::uint8_t options = data[0];
    s.breaklen = kBreaks[options & 7];
    s.flags.debug = options & 0x10;
    s.flags.find_once = options & 0x20;
    s.flags.fix_dupes_later = options & 0x40;

    qir::LinkList list;
    for (std::uint16_t n : {2, 3, 4}) {
        qir::LinkRecord link;
        link.address = {2, 250, n, 0};
        link.domain = "fidonet";
        link.link_type = n == 3 ? qir::link_type::kType3 : qir::link_type::kType22;
        list.push_back(qir::find_or_add_link(ctx->tables, link));
    }
    const qir::LinkList* links = ctx->tables.areas.keep_link_list(list);
    node.add_area(FuzzNode::area("FUZZ", qir::area_type::kStoredMsg, dir + "/msg/fuzz", links));
    node.add_area(FuzzNode::area("fuzz", qir::area_type::kStoredMsg, dir + "/msg/fuzz2", links));
    node.add_area(FuzzNode::area("*NETMAIL*", qir::area_type::kStoredMsg, dir + "/msg/net", nullptr));
    ctx->tables.dupe_areas.push_back({"FUZZ", dir + "/fuzz.dup", 3});
    node.install_msg_bases();

    node.toss(dir + "/in/f.3kt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
              [](qir::RunContext& c) { (void)qir::read_type3_packet(c); });
    return 0;
}
