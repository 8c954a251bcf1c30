/*
 * Checks that the area table gives the same records, counts and lookups whether its strings and
 * records stay in memory, go to buffer files or pass through extended memory. The parameterized
 * tests write a configuration for one arrangement, read it into the context, and then move through
 * the table with first_area, next_area, find_area_fast and the tagged iteration, which share one
 * current position. Further tests fix the byte layout of the buffer files, the ends of a run short
 * of extended memory, the tag order, the choice of an own address and the sharing of link records.
 */
#include "tosser/areas/area_table.h"

#include <gtest/gtest.h>

#include "common/le_fields.h"
#include "tests/test_support/core_fixture.h"
#include "tosser/areas/area_record_format.h"
#include "tosser/startup/configuration.h"
#include "tosser/core/run_log.h"

namespace qir {
namespace {

struct Arrangement {
    const char* name;
    bool tag_buffer, area_buffer, xms;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// instead of as raw bytes.
void PrintTo(const Arrangement& a, std::ostream* os) { *os << a.name; }

// Extended memory is combined only with at least one buffer file, since it holds a copy of such a
// file. The names become test name suffixes, so they must be unique and made of letters, digits
// and underscores.
const Arrangement kArrangements[] = {
    {"memory", false, false, false},     {"tag_buffer", true, false, false},
    {"area_buffer", false, true, false}, {"both", true, true, false},
    {"tag_buffer_xms", true, false, true}, {"area_buffer_xms", false, true, true},
    {"both_xms", true, true, true},
};

class AreaTables : public testing::CoreTest, public ::testing::WithParamInterface<Arrangement> {
protected:
    // Puts the lines that select the arrangement in front of the area lines, then reads the whole
    // as one configuration file. The same areas text thus serves every arrangement.
    void read_config(const std::string& areas) {
        const Arrangement& a = GetParam();
        std::string cfg = "logfile " + path("qir.log") + "\n";
        if (a.tag_buffer) cfg += "diskbuftag " + path("tags.buf") + "\n";
        if (a.area_buffer) cfg += "diskbufecho " + path("areas.buf") + "\n";
        if (a.xms) cfg += "use_xms\n";
        write("qir.cfg", cfg + areas);
        read_configuration(ctx(), path("qir.cfg"));
    }
    // Restarts the shared iteration and compares tags with exact case. The record found stays the
    // current one, so a following next_area goes on behind it, and a change made through the
    // pointer has to outlast the iteration's leaving it.
    AreaRecord* find_by_walking(const std::string& tag) {
        for (AreaRecord* a = first_area(ctx()); a; a = next_area(ctx()))
            if (a->tag == tag) return a;
        return nullptr;
    }
    // The tags stand in ascending order, which the binary search of find_area_fast needs. Between
    // them the three lines cover a path without an alternate name, a board with an alternate name
    // and the news flag, and an area with a link.
    static constexpr const char* kAreas =
        "secho ALT.A /sq/alt.a ]\n"
        "hechoi ALT.B 7 alt.b.news ]\n"
        "jecho COMP.X /jam/comp.x 2:250/1.0@fidonet\n";
};

TEST_P(AreaTables, RecordsReadBackWhateverTheArrangement) {
    read_config(kAreas);
    EXPECT_EQ(ctx().tables.areas.strings_in_file(), GetParam().tag_buffer);
    EXPECT_EQ(ctx().tables.areas.records_in_file(), GetParam().area_buffer);
    EXPECT_EQ(ctx().tables.areas.size(), 3u);
    AreaRecord* a = first_area(ctx());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tag, "ALT.A");
    EXPECT_EQ(a->path, "/sq/alt.a");
    EXPECT_TRUE(a->has_path);
    EXPECT_FALSE(a->has_alt_name);
    EXPECT_EQ(a->area_type, area_type::kSquish);
    a = next_area(ctx());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tag, "ALT.B");
    EXPECT_FALSE(a->has_path);
    EXPECT_EQ(a->alt_name, "alt.b.news");
    EXPECT_EQ(a->board, 7);
    EXPECT_TRUE(a->is_news());
    EXPECT_FALSE(a->has_links());
    a = next_area(ctx());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tag, "COMP.X");
    ASSERT_TRUE(a->has_links());
    EXPECT_EQ((*a->links)[0]->address, (ftn::FtnAddress{2, 250, 1, 0}));
    // Asked twice on purpose: the end of the table stays the end, and a further call does not
    // start over at the first record.
    EXPECT_FALSE(next_area(ctx()));
    EXPECT_FALSE(next_area(ctx()));
}

TEST_P(AreaTables, CountsSurviveTheIteration) {
    read_config(kAreas);
    // Each round finds the record anew, changes it and then walks off the end, so an arrangement
    // that keeps only the current record in memory must write it back. Three rounds give a count
    // of 3 and a msg_counter of 30.
    for (int message = 0; message < 3; ++message) {
        AreaRecord* x = find_by_walking("COMP.X");
        ASSERT_TRUE(x);
        ++x->count;
        x->msg_counter += 10;
        // The dispatcher goes on looking for further areas with the tag.
        while (next_area(ctx())) {
        }
    }
    ++find_by_walking("ALT.A")->count;
    std::vector<std::pair<std::string, int>> summary;
    for (AreaRecord* a = first_area(ctx()); a; a = next_area(ctx()))
        summary.emplace_back(a->tag, a->count);
    EXPECT_EQ(summary, (std::vector<std::pair<std::string, int>>{
                           {"ALT.A", 1}, {"ALT.B", 0}, {"COMP.X", 3}}));
    EXPECT_EQ(find_by_walking("COMP.X")->msg_counter, 30u);
}

TEST_P(AreaTables, FindAreaFastFindsEachSortedTagAndNoneForAnother) {
    read_config(kAreas);
    // Lookup ignores case, so ALT.B and COMP.X are each found twice and ALT.A once. That is where
    // the counts 1, 2, 2 at the end of the test come from.
    for (const char* tag : {"ALT.A", "ALT.B", "COMP.X", "alt.b", "comp.x"}) {
        ctx().current.area_tag = tag;
        AreaRecord* a = find_area_fast(ctx());
        ASSERT_TRUE(a) << tag;
        EXPECT_TRUE(strcasecmp(a->tag.c_str(), tag) == 0);
        ++a->count;
    }
    // The misses fall before the first tag (AAA), between two tags (ALT.AB, BETA) and behind the
    // last (ZZZ); ALT is a mere prefix of a tag, and the empty tag matches nothing.
    for (const char* tag : {"BETA", "AAA", "ZZZ", "ALT", "ALT.AB", ""}) {
        ctx().current.area_tag = tag;
        EXPECT_FALSE(find_area_fast(ctx())) << tag;
    }
    // The iteration goes on after the record found.
    ctx().current.area_tag = "ALT.B";
    ASSERT_TRUE(find_area_fast(ctx()));
    AreaRecord* after = next_area(ctx());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tag, "COMP.X");
    // A search that found nothing loses no counts.
    std::vector<int> counts;
    for (AreaRecord* a = first_area(ctx()); a; a = next_area(ctx())) counts.push_back(a->count);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 2}));
}

TEST_P(AreaTables, TheTaggedIterationReachesWhatWalkingEveryRecordWould) {
    // The added lines repeat ALT.A in other spellings and leave the table unsorted, so the tagged
    // iteration has to find every match in configuration order without relying on sorted tags.
    read_config(kAreas + std::string("secho alt.a /sq/second ]\n"
                                     "secho OTHER /sq/other ]\n"
                                     "secho Alt.A /sq/third ]\n"));
    AreaTable& table = ctx().tables.areas;
    // Both spellings of ALT.A visit the same three records, and each visit adds one, which gives
    // the count of 2 checked for each of them below.
    for (const char* tag : {"ALT.A", "alt.a", "COMP.X", "OTHER", "NONE", ""}) {
        std::vector<std::string> walked, tagged;
        for (AreaRecord* a = first_area(ctx()); a; a = next_area(ctx()))
            if (strcasecmp(a->tag.c_str(), tag) == 0) walked.push_back(a->path);
        for (AreaRecord* a = table.first_area_tagged(ctx(), tag); a; a = table.next_area_tagged(ctx(), tag)) {
            tagged.push_back(a->path);
            ++a->count;  // counts kept as the iteration leaves the record
        }
        EXPECT_EQ(tagged, walked) << tag;
    }
    // The tagged iteration goes on after the record in hand, however it was reached (a
    // binary search).
    ASSERT_TRUE(table.first_area_tagged(ctx(), "COMP.X"));
    // The current record is COMP.X, third in the table, so the search for ALT.A skips /sq/alt.a in
    // front of it and gives /sq/second, the next match behind it.
    AreaRecord* after = table.next_area_tagged(ctx(), "ALT.A");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->path, "/sq/second");
    std::vector<std::pair<std::string, int>> counts;
    for (AreaRecord* a = table.first_area_tagged(ctx(), "ALT.A"); a; a = table.next_area_tagged(ctx(), "ALT.A"))
        counts.emplace_back(a->path, a->count);
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, int>>{
                          {"/sq/alt.a", 2}, {"/sq/second", 2}, {"/sq/third", 2}}));
}

TEST_P(AreaTables, BufferFilesAndExtendedMemoryAreReleasedAtShutdown) {
    // Leftover files longer than the new contents show whether a buffer file is emptied before
    // use: if it were not, the size check below would see 1000 bytes.
    write("tags.buf", std::string(1000, 'z'));  // left by a run that was killed
    write("areas.buf", std::string(1000, 'z'));
    read_config(kAreas);
    ASSERT_TRUE(first_area(ctx()));
    if (GetParam().area_buffer) {
        // Three records of 30 bytes each.
        EXPECT_EQ(platform::file_size(path("areas.buf")), 90);
    }
    bool error = false;
    const auto free_before_end = ctx().xms.query_free_kb(&error);
    // A normal end gives exit code 10. The shutdown it runs is what removes the buffer files and
    // gives back the extended memory.
    EXPECT_EQ(exit_code_of([&] { end_run(ctx(), "Normal"); }), 10);
    // Both files were planted above, so one that the arrangement does not name must still be
    // there: shutdown removes only the files the run used.
    EXPECT_EQ(platform::file_exists(path("tags.buf")), !GetParam().tag_buffer);
    EXPECT_EQ(platform::file_exists(path("areas.buf")), !GetParam().area_buffer);
    if (GetParam().xms) {
        EXPECT_GT(ctx().xms.query_free_kb(&error), free_before_end);
    }
}

INSTANTIATE_TEST_SUITE_P(Arrangements, AreaTables, ::testing::ValuesIn(kArrangements),
                         [](const auto& info) { return std::string(info.param.name); });

using BufferFiles = testing::CoreTest;

TEST_F(BufferFiles, RecordsAndStringsHaveTheirFileLayouts) {
    // GEN is a news area with a path, an alternate name of "_" and one link; LOC has only a board,
    // so its record shows how absent strings and links are stored.
    write("qir.cfg", "diskbuftag " + path("tags.buf") + "\ndiskbufecho " + path("areas.buf") +
                         "\nsechoi GEN /sq/gen _ 2:1/1.0@f\n" +
                         "decho LOC 9 ]\n");
    read_configuration(ctx(), path("qir.cfg"));
    ASSERT_TRUE(first_area(ctx()));  // flushes nothing away: the files are read back
    std::string tags, recs;
    ctx().tables.areas.first_area(ctx());
    ASSERT_TRUE(platform::read_whole_file(path("tags.buf"), tags));
    ASSERT_TRUE(platform::read_whole_file(path("areas.buf"), recs));
    // The alternate name "_" refers to the tag's own text.
    EXPECT_EQ(tags, std::string("\x03GEN\x07/sq/gen\x03LOC", 16));
    ASSERT_EQ(recs.size(), 2 * area_record_format::kSize);
    ftn::Bytes r0(reinterpret_cast<const std::uint8_t*>(recs.data()), 30);
    ftn::Bytes r1(reinterpret_cast<const std::uint8_t*>(recs.data()) + 30, 30);
    namespace f = area_record_format;
    EXPECT_EQ(ftn::get_u32(r0, f::kTag), 0u);
    EXPECT_EQ(ftn::get_u32(r0, f::kAltName), 0u);
    EXPECT_EQ(ftn::get_u32(r0, f::kPath), 4u);
    EXPECT_EQ(ftn::get_u8(r0, f::kAreaFlags), area_flag::kNews);
    EXPECT_EQ(ftn::get_u8(r0, f::kAreaType), area_type::kSquish);
    EXPECT_EQ(ftn::get_u32(r0, f::kLinks), 1u);
    EXPECT_EQ(ftn::get_u32(r1, f::kTag), 12u);
    // An absent string needs a marker of its own, because 0 is the valid offset of the first
    // string.
    EXPECT_EQ(ftn::get_u32(r1, f::kAltName), f::kNoString);
    EXPECT_EQ(ftn::get_u32(r1, f::kPath), f::kNoString);
    EXPECT_EQ(ftn::get_u16(r1, f::kBoard), 9);
    EXPECT_EQ(ftn::get_u8(r1, f::kAreaFlags), area_flag::kLog);
    EXPECT_EQ(ftn::get_u32(r1, f::kLinks), 0u);
}

TEST_F(BufferFiles, ATagBufferStringHoldsAtMost127Characters) {
    const std::string long_path(300, 'p');
    write("qir.cfg", "diskbuftag " + path("tags.buf") + "\nsecho GEN /" + long_path + " ]\n");
    read_configuration(ctx(), path("qir.cfg"));
    AreaRecord* a = first_area(ctx());
    ASSERT_TRUE(a);
    // The path has 301 characters with its slash. It is cut without an error, and the tag stored
    // with it stays whole.
    EXPECT_EQ(a->path, ("/" + long_path).substr(0, kTagBufferStringMax));
    EXPECT_EQ(a->tag, "GEN");
}

// With 0 KB the store cannot be initialized at all; with 1 KB it can, but the copy of the buffer
// file does not fit. Either way the run ends with the reason in the log and the buffer file
// removed.
TEST_F(BufferFiles, ExtendedMemoryThatIsMissingOrTooSmallEndsTheRun) {
    const struct {
        const char* keyword;  // the buffer file copied into extended memory
        std::uint32_t kb;
        const char* reason;
    } cases[] = {{"diskbufecho", 0, "Ending-Error in XMSLIB initialization!"},
                 {"diskbufecho", 1, "Ending-Not Enough contiguous XMS memory"},
                 {"diskbuftag", 0, "Ending-Error in XMSLIB initialization!"},
                 {"diskbuftag", 1, "Ending-Not Enough contiguous XMS memory"}};
    std::string areas;
    // Sixty areas outgrow 1 KB in both files: the records take 60 * 30 = 1800 bytes, and the
    // strings at least 33 bytes per area, 1980 in all.
    for (int i = 0; i < 60; ++i)
        areas += "secho AREA" + std::to_string(100 + i) + " /sq/a/rather/long/path/" +
                 std::to_string(i) + " ]\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.kb));
        fresh_context();
        // Without this the reason logged by an earlier case could satisfy the search for this one.
        std::filesystem::remove(path("qir.log"));
        ctx().xms = platform::XmsStore(c.kb);
        write("qir.cfg", "logfile " + path("qir.log") + "\n" + c.keyword + " " + path("areas.buf") +
                             "\nuse_xms\n" + areas);
        read_configuration(ctx(), path("qir.cfg"));
        // Reading the configuration succeeds even without enough memory; the run ends at the first
        // access to the table.
        EXPECT_EQ(exit_code_of([&] { first_area(ctx()); }), kExitEndedOnError);
        EXPECT_NE(read("qir.log").find(c.reason), std::string::npos);
        EXPECT_FALSE(platform::file_exists(path("areas.buf")));
    }
}

// tag_order tells whether its first tag sorts strictly after its second, ignoring case, so equal
// tags give false, and a tag sorts after its own prefix. ALT9 after ALT_ is the telling case: by
// plain ASCII codes '9' comes before '_'.
TEST(TagOrder, LettersAndDigitsComeAfterOtherCharacters) {
    const struct {
        const char* a;
        const char* b;
        bool after;
    } cases[] = {
        {"COMP.X", "ALT.B", true}, {"ALT.A", "ALT.B", false}, {"alt.b", "ALT.A", true},
        {"ALT.B", "alt.b", false}, {"ALT.AB", "ALT.A", true}, {"ALT.A", "ALT.AB", false},
        {"ALTA", "ALT.", true},   {"ALT.", "ALTA", false},   {"ALT_", "ALT.", true},
        {"ALT9", "ALT_", true},   {"", "A", false},          {"A", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_order(c.a, c.b), c.after) << c.a << " " << c.b;
}

class OwnAddresses : public testing::CoreTest {
protected:
    void own(std::initializer_list<OwnAddress> list) { ctx().tables.own_addresses = list; }
};

// Agreement counts from the zone down. 2:251/9 shares zone and net with the second address;
// 2:999/9 shares only the zone with the first two, and the earlier wins. 3:1/1 has the net and
// node of 1:1/1, but with a different zone that counts for nothing, so the first address is taken.
TEST_F(OwnAddresses, TheBestAgreementWinsAndTheFirstAddressOtherwise) {
    own({{{2, 250, 1, 0}, 1, "", ""}, {{2, 251, 1, 0}, 1, "", ""}, {{1, 1, 1, 0}, 1, "", ""}});
    const struct {
        ftn::FtnAddress target;
        ftn::FtnAddress want;
    } cases[] = {
        {{2, 251, 9, 0}, {2, 251, 1, 0}}, {{2, 999, 9, 0}, {2, 250, 1, 0}},
        {{3, 1, 1, 0}, {2, 250, 1, 0}},   {{1, 5, 5, 0}, {1, 1, 1, 0}},
        {{2, 251, 1, 7}, {2, 251, 1, 0}},
    };
    for (const auto& c : cases) {
        const OwnAddress* got = choose_own_address(ctx(), c.target);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->address, c.want) << ftn::format_address(c.target);
    }
}

TEST_F(OwnAddresses, AnAddressOfAnotherDomainIsPassedOver) {
    own({{{1, 1, 1, 0}, 1, "alpha", ""}, {{2, 2, 2, 0}, 1, "beta", ""}});
    // The exact match 2:2/2 belongs to beta, so asking within alpha gives 1:1/1. Domains compare
    // without case, and leaving the domain out lets every address take part.
    EXPECT_EQ(choose_own_address(ctx(), {2, 2, 2, 0}, "alpha")->address, (ftn::FtnAddress{1, 1, 1, 0}));
    EXPECT_EQ(choose_own_address(ctx(), {2, 2, 2, 0}, "BETA")->address, (ftn::FtnAddress{2, 2, 2, 0}));
    EXPECT_EQ(choose_own_address(ctx(), {2, 2, 2, 0})->address, (ftn::FtnAddress{2, 2, 2, 0}));
    // Only the first 8 characters of the domains are compared.
    own({{{1, 1, 1, 0}, 1, "fidonet", ""}, {{2, 2, 2, 0}, 1, "othernet.org", ""}});
    EXPECT_EQ(choose_own_address(ctx(), {2, 2, 2, 0}, "othernet")->address, (ftn::FtnAddress{2, 2, 2, 0}));
    ctx().tables.own_addresses.clear();
    // The null result belongs to an empty list; with addresses present, the first one is the
    // fallback.
    EXPECT_EQ(choose_own_address(ctx(), {2, 2, 2, 0}), nullptr);
}

TEST_F(OwnAddresses, FindOrAddLinkSharesEqualLinks) {
    Tables& t = ctx().tables;
    // Domain and password compare without case, so the second call returns the same record. A
    // difference in the number after the address, in the domain or in the point makes a new one:
    // one shared record and three others give the 4 links.
    const LinkRecord* a = find_or_add_link(t, {{2, 250, 1, 0}, 1, "fidonet", "PW"});
    EXPECT_EQ(find_or_add_link(t, {{2, 250, 1, 0}, 1, "FidoNet", "pw"}), a);
    EXPECT_NE(find_or_add_link(t, {{2, 250, 1, 0}, 2, "fidonet", "PW"}), a);
    EXPECT_NE(find_or_add_link(t, {{2, 250, 1, 0}, 1, "", "PW"}), a);
    EXPECT_NE(find_or_add_link(t, {{2, 250, 1, 1}, 1, "fidonet", "PW"}), a);
    EXPECT_EQ(t.links.size(), 4u);
    EXPECT_EQ(a->domain, "fidonet");  // records never move
}

}  // namespace
}  // namespace qir
