// An inbound news batch as the news reader gets it, driven through the dispatcher into a
// scratch *.MSG news area and passthrough ones, a dupe file and bad mail, and forwarded to a
// news link (so the news writer writes every article again) and an FTN link. The first byte
// picks the settings (break length, internotscanned, no_dupemail, fix_dupes_later) and how far
// a stopped run had read; the rest is the batch. Every input gets a fresh file system in memory.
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
#include "tosser/import/news_batch_reader.h"

namespace {

// A news group's area: the group is its alternative name.
qir::AreaRecord news_area(const std::string& tag, std::uint8_t type, const std::string& path,
                          const qir::LinkList* links) {
    qir::AreaRecord a = FuzzNode::area(tag, type, path, links);
    a.alt_name = tag;
    a.has_alt_name = true;
    a.area_flags = qir::area_flag::kNews;
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzNode node;
    const std::string& dir = FuzzNode::kDir;
    std::unique_ptr<qir::RunContext>& ctx = node.ctx;
    qir::Settings& s = ctx->settings;
    // Down to a few lines a part: below that each character of a forwarded text is a packed
    // message of its own, and a run costs much without reading the batch any other way.
    static const std::uint16_t kBreaks[] = {0, 40, 64, 200, 1000, 4000, 65535, 40000};
    const std::uint8_t options = data[0];
    s.breaklen = kBreaks[options & 7];
    s.flags.internotscanned = options & 0x08;
    s.flags.no_dupemail = options & 0x10;
    s.flags.fix_dupes_later = options & 0x20;

    qir::LinkList list;
    for (const std::uint8_t type : {qir::link_type::kNews, qir::link_type::kType22}) {
        qir::LinkRecord link;
        link.address = {2, 250, std::uint16_t(type == qir::link_type::kNews ? 99 : 2), 0};
        link.link_type = type;
        link.domain = "fidonet";
        list.push_back(qir::find_or_add_link(ctx->tables, link));
    }
    qir::TranslationRecord gate;
    gate.name = "gate";
    gate.links.push_back(list.front());
    ctx->tables.translations.push_back(gate);
    const qir::LinkList* links = ctx->tables.areas.keep_link_list(list);
    // One base on the disk in memory; the others pass through (a base of every part of a
    // long article cut at a tiny break length makes a run slow, not more thorough).
    node.add_area(news_area("a", qir::area_type::kStoredMsg, dir + "/msg/a", links));
    node.add_area(news_area("A", qir::area_type::kPassthrough, "", links));
    node.add_area(news_area("b", qir::area_type::kPassthrough, "", nullptr));
    ctx->tables.dupe_areas.push_back({"a", dir + "/a.dup", 3});
    node.install_msg_bases();

    // A stopped run may have left any offset of the batch as the place to go on from.
    if (options & 0x40) ctx->current.resume_at = std::uint32_t((size - 1) * (options >> 7 ? 3 : 1) / 4);
    node.toss(dir + "/in/f.bag", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
              [](qir::RunContext& c) { (void)qir::read_news_batch(c); });
    return 0;
}
