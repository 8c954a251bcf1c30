// A QWK packet as the QWK reader gets it, control.dat beside messages.dat, driven through
// the dispatcher into QWK and plain *.MSG areas, a netmail area, a dupe file and packets
// for the links. The first byte picks the settings (break length, qwknotscanned, debug,
// find_once, fix_dupes_later); the next two give the length of control.dat, which comes
// next; the rest is messages.dat. Every input gets a fresh file system in memory.
#include <algorithm>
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
#include "tosser/import/qwk_reader.h"

namespace {

qir::AreaRecord area(const std::string& tag, const std::string& path, const qir::LinkList* links,
                     std::uint8_t flags, const std::string& alt_name) {
    qir::AreaRecord a = FuzzNode::area(tag, qir::area_type::kStoredMsg, path, links);
    a.area_flags = flags;
    a.alt_name = alt_name;
    a.has_alt_name = !alt_name.empty();
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    FuzzNode node(FuzzNode::kDir + "/qwk");
    const std::string& dir = FuzzNode::kDir;
    ftn_test::MemoryFileSystem& fs = node.fs;
    std::unique_ptr<qir::RunContext>& ctx = node.ctx;
    qir::Settings& s = ctx->settings;
    s.qwkdir = dir + "/qwk";
    static const std::uint16_t kBreaks[] = {0, 1, 127, 128, 200, 4000, 65535, 65000};
    const std::uint8_t options = data[0];
    s.breaklen = kBreaks[options & 7];
    s.flags.qwknotscanned = options & 0x08;
    s.flags.debug = options & 0x10;
    s.flags.find_once = options & 0x20;
    s.flags.fix_dupes_later = options & 0x40;

    qir::LinkList list;
    for (std::uint16_t n : {2, 3}) {
        qir::LinkRecord link;
        link.address = {2, 250, n, 0};
        link.link_type = n == 2 ? qir::link_type::kType22 : qir::link_type::kType2Plus;
        list.push_back(qir::find_or_add_link(ctx->tables, link));
    }
    const qir::LinkList* links = ctx->tables.areas.keep_link_list(list);
    node.add_area(area("MAIN", dir + "/msg/main", links, qir::area_flag::kQwk, "MAIN"));
    node.add_area(area("FUZZ", dir + "/msg/fuzz", links, qir::area_flag::kQwk, "FUZZ.ALT"));
    node.add_area(area("fuzz", dir + "/msg/fuzz2", links, 0, ""));
    node.add_area(area("*NETMAIL*", dir + "/msg/net", nullptr, 0, ""));
    ctx->tables.dupe_areas.push_back({"FUZZ", dir + "/fuzz.dup", 3});
    node.install_msg_bases();

    const char* rest = reinterpret_cast<const char*>(data) + 3;
    std::size_t left = size - 3;
    const std::size_t control_size = std::min<std::size_t>(left, data[1] | (std::size_t(data[2]) << 8));
    if (!fs.put(dir + "/qwk/control.dat", std::string(rest, control_size))) std::abort();
    ctx->current.no_bad_copy = true;
    node.toss(dir + "/qwk/messages.dat", std::string_view(rest + control_size, left - control_size),
              [](qir::RunContext& c) { (void)qir::read_qwk(c); });
    return 0;
}
