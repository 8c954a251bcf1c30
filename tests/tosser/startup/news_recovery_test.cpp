// A toss of a news batch stopped at any write, or whose write fails, and then run again,
// leaves the same files as a toss never stopped: every article stored once in each of its
// groups, sent once to the news link and once to the FTN link, the dupe file holding the
// keys of what was stored.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text_screen.h"
#include "tests/test_support/faulty_file_system.h"
#include "tests/test_support/memory_file_system.h"
#include "tests/test_support/stop_and_rerun.h"
#include "tosser/core/shutdown.h"
#include "tosser/startup/qir_phases.h"
#include "tosser/startup/recovery.h"
#include "tosser/startup/run_modes.h"

namespace qir {
namespace {

using ftn_test::FaultyFileSystem;
using ftn_test::MemoryFileSystem;

constexpr std::time_t kNow = 1797989418;
const ftn::FtnAddress kUs{2, 250, 1, 0}, kNewsLink{2, 250, 99, 0}, kDownlink{2, 250, 3, 0};

using Files = ftn_test::NodeFiles;

std::string counted(const std::string& article) {
    return "#! rnews " + std::to_string(article.size()) + "\n" + article;
}

void seed(MemoryFileSystem& fs) {
    for (const char* d : {"/n/in", "/n/out", "/n/bad", "/n/a", "/n/b"}) ASSERT_TRUE(fs.make_directories(d));
    std::string long_body;
    for (int i = 0; i < 8; ++i) long_body += "Line " + std::to_string(i) + " of a long article, long enough\n";
    const std::string first = "Newsgroups: news.a\nSubject: One\nMessage-ID: <1@x>\n\nFirst\n";
    const std::string batch = counted(first) +
                              counted("Newsgroups: news.a,news.b\nSubject: Two\nMessage-ID: <2@x>\n\nCross\n") +
                              counted("Newsgroups: no.such.group\nSubject: Three\n\nNobody's\n") +
                              counted("Newsgroups: news.b\nSubject: Four\nMessage-ID: <4@x>\n\n" + long_body) +
                              // Not counted, and a copy of the first: a dupe.
                              "#! rnews\n" + first;
    ASSERT_TRUE(fs.put("/n/in/00000001.bag", batch));
}

void run(platform::FileSystem& fs) {
    ftn_test::run_qir_on_node(fs, 'I', kUs, kNow, [](RunContext& ctx) {
        LinkList links;
        links.push_back(find_or_add_link(ctx.tables, {kNewsLink, link_type::kNews, "fidonet", ""}));
        links.push_back(find_or_add_link(ctx.tables, {kDownlink, link_type::kType22, "fidonet", ""}));
        const LinkList* kept = ctx.tables.areas.keep_link_list(links);
        for (const auto& [tag, dir] : {std::pair{"news.a", "/n/a"}, std::pair{"news.b", "/n/b"}}) {
            AreaRecord a;
            a.tag = tag;
            a.alt_name = tag;
            a.has_alt_name = true;
            a.area_flags = area_flag::kNews;
            a.area_type = area_type::kStoredMsg;
            a.path = dir;
            a.has_path = true;
            a.links = kept;
            ctx.tables.areas.add_area(ctx, a);
        }
        ctx.tables.dupe_areas.push_back({"news.a", "/n/a.dup", 10});
    });
}

const ftn_test::StopAndRerun kNode{seed, run};

Files reference(unsigned* writes) { return kNode.reference(writes); }

void every_write(void (*stop)(FaultyFileSystem&, unsigned)) { kNode.every_write(stop); }

class NewsRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

TEST_F(NewsRecovery, TheReferenceTossStoresAndSendsEveryArticle) {
    unsigned writes = 0;
    const Files files = reference(&writes);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    // One in news.a, the cross-post in both, the long one in news.b in two parts; the copy
    // of the first a dupe (news.a keeps dupes), the unknown group nowhere.
    EXPECT_EQ(names, (std::vector<std::string>{"/n/a.dup", "/n/a/3.msg", "/n/a/4.msg", "/n/b/3.msg",
                                               "/n/b/4.msg", "/n/b/5.msg", "/n/bad/00000000.dkt",
                                               "/n/out/00fa0003.out", "/n/out/00fa0063.but"}));
    const std::string& batch = files.at("/n/out/00fa0063.but");
    std::size_t articles = 0;
    for (std::size_t at = 0; (at = batch.find("#! rnews ", at)) != std::string::npos; ++at) ++articles;
    EXPECT_EQ(articles, 5u) << batch;
}

TEST_F(NewsRecovery, ATossKilledAtAnyWriteEndsAsIfNeverStopped) {
    every_write([](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k); });
}

TEST_F(NewsRecovery, ATossKilledInTheMiddleOfAWriteEndsAsIfNeverStopped) {
    every_write([](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k, 7); });
}

TEST_F(NewsRecovery, ATossWhoseWriteFailsEndsAndTheNextRunFinishes) {
    every_write([](FaultyFileSystem& f, unsigned k) { f.fail_write(k); });
}

}  // namespace
}  // namespace qir
