/*
 * Runs configuration text through read_configuration and checks what comes out: settings, area and
 * link tables, the problem list, the log file and the screen. Most tests write a qir.cfg in the
 * fixture's directory, read it into the fixture's context and then look at that context, so what
 * one read leaves behind is still there for the next. Tests that read more than once therefore
 * call fresh_context() in between. Address parsing, the type word check and the token reader are
 * also called directly.
 */
#include "tosser/startup/configuration.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/test_support/core_fixture.h"
#include "tosser/startup/run_modes.h"

namespace qir {
namespace {

class Configuration : public testing::CoreTest {
protected:
    // Reads into whatever context the fixture holds now. A test that reads twice calls
    // fresh_context() first, so that each expectation rests on one read alone.
    void read_config(const std::string& text) {
        write("qir.cfg", text);
        read_configuration(ctx(), path("qir.cfg"));
    }
    // Copies the records out by walking first_area and next_area. next_area is given only the
    // context, so the position is kept between calls and two walks must not be mixed. The copied
    // links member still points at the original list.
    std::vector<AreaRecord> areas() {
        std::vector<AreaRecord> out;
        for (AreaRecord* a = first_area(ctx()); a; a = next_area(ctx())) out.push_back(*a);
        return out;
    }
    // Joins rows 3 to 22, columns 3 to 38. The newline after each row keeps a search from matching
    // text that runs from one row into the next.
    std::string log_window() const {
        std::string s;
        for (int row = 3; row <= 22; ++row) s += screen_->row_text(row, 3, 38) + "\n";
        return s;
    }
};

// Letters before "echo" choose the base type and flags, and letters after it add more: in
// "adzechoq" the z gives kEzyCom, d gives kLog, a gives kA and q gives kQwk. With no type letter,
// as in "echo" or "decho", the type is kXbbs.
TEST_F(Configuration, AreaLinesFollowTheTypeWordGrammar) {
    // A "]" ends a line that has no links, while NET.CHAT simply ends after its two. On the news
    // lines "_" as the other name means the tag itself, so ALT.TEST gets "ALT.TEST". The
    // passthrough area has "_" in the location place as well and ends up with neither board nor
    // path.
    read_config(
        "secho GENERAL /sq/general ]\n"
        "decho LOCAL 3 ]\n"
        "hechoi ALT.TEST 7 _ ]\n"
        "jecho NET.CHAT /jam/chat 2:250/1.0@fidonet +2:250/2.0@fidonet\n"
        "echo PLAIN 5 ]\n"
        "xecho XB 6 ]\n"
        "PECHOI news.group _ _ ]\n"
        "adzechoq QwkConf 12 CONF ]\n"
        "*echo NETMAIL /msg/net ]\n");
    struct Want {
        const char* tag;
        std::uint8_t type;
        std::uint8_t flags;
        std::uint16_t board;
        const char* path;  // nullptr: none
        const char* alt;   // nullptr: none
        std::size_t links;
    };
    const Want want[] = {
        {"GENERAL", area_type::kSquish, 0, 0, "/sq/general", nullptr, 0},
        {"LOCAL", area_type::kXbbs, area_flag::kLog, 3, nullptr, nullptr, 0},
        {"ALT.TEST", area_type::kHudson, area_flag::kNews, 7, nullptr, "ALT.TEST", 0},
        {"NET.CHAT", area_type::kJam, 0, 0, "/jam/chat", nullptr, 2},
        {"PLAIN", area_type::kXbbs, 0, 5, nullptr, nullptr, 0},
        {"XB", area_type::kXbbs, 0, 6, nullptr, nullptr, 0},
        {"news.group", area_type::kPassthrough, area_flag::kNews, 0, nullptr, "news.group", 0},
        {"QwkConf", area_type::kEzyCom, area_flag::kLog | area_flag::kA | area_flag::kQwk, 12,
         nullptr, "CONF", 0},
        {"NETMAIL", area_type::kStoredMsg, 0, 0, "/msg/net", nullptr, 0},
    };
    const auto got = areas();
    // This has to be an ASSERT: the loop below indexes want by the size of got, and the link
    // checks after it use got[3].
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].tag);
        EXPECT_EQ(got[i].tag, want[i].tag);
        EXPECT_EQ(got[i].area_type, want[i].type);
        EXPECT_EQ(got[i].area_flags, want[i].flags);
        EXPECT_EQ(got[i].board, want[i].board);
        EXPECT_EQ(got[i].has_path, want[i].path != nullptr);
        // Comparing a string with a null pointer is undefined, so the text is compared only when
        // one is expected. The has_path check above covers the other case.
        if (want[i].path) {
            EXPECT_EQ(got[i].path, want[i].path);
        }
        EXPECT_EQ(got[i].has_alt_name, want[i].alt != nullptr);
        if (want[i].alt) {
            EXPECT_EQ(got[i].alt_name, want[i].alt);
        }
        // An area without links may have a null list, which counts as zero here.
        EXPECT_EQ(got[i].links ? got[i].links->size() : 0u, want[i].links);
    }
    const LinkList& chat = *got[3].links;
    EXPECT_EQ(chat[0]->address, (ftn::FtnAddress{2, 250, 1, 0}));
    EXPECT_EQ(chat[0]->link_type, link_type::kType22);
    EXPECT_EQ(chat[0]->domain, "fidonet");
    EXPECT_EQ(chat[1]->address, (ftn::FtnAddress{2, 250, 2, 0}));
    EXPECT_EQ(chat[1]->link_type, link_type::kType2Plus);
}

// The same location word, 42, is given to each letter. A board base takes it as the number 42 and
// has no path, a path base takes it as a path and leaves board at 0, and passthrough takes it as
// neither.
TEST_F(Configuration, EachTypeLetterGivesItsTypeAndWhereItsBaseLives) {
    const struct {
        char letter;
        std::uint8_t type;
        BaseLocation location;
    } cases[] = {
        {'e', area_type::kXbbs, BaseLocation::board},      {'s', area_type::kSquish, BaseLocation::path},
        {'h', area_type::kHudson, BaseLocation::board},    {'*', area_type::kStoredMsg, BaseLocation::path},
        {'j', area_type::kJam, BaseLocation::path},        {'g', area_type::kGoldBase, BaseLocation::board},
        {'t', area_type::kTelegard, BaseLocation::path},   {'r', area_type::kRenegade, BaseLocation::path},
        {'p', area_type::kPassthrough, BaseLocation::none}, {'c', area_type::kNoBase9, BaseLocation::path},
        {'w', area_type::kWildCat, BaseLocation::board},   {'z', area_type::kEzyCom, BaseLocation::board},
        {'y', area_type::kSynchronet, BaseLocation::path}, {'n', area_type::kNx, BaseLocation::board},
        {'l', area_type::kNoBase15, BaseLocation::path},   {'x', area_type::kXbbs, BaseLocation::board},
    };
    std::string text;
    for (const auto& c : cases) text += std::string(1, c.letter) + "echo T" + c.letter + " 42 ]\n";
    read_config(text);
    const auto got = areas();
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(cases[i].letter);
        EXPECT_EQ(got[i].area_type, cases[i].type);
        EXPECT_EQ(got[i].board, cases[i].location == BaseLocation::board ? 42 : 0);
        EXPECT_EQ(got[i].has_path, cases[i].location == BaseLocation::path);
    }
}

// "echo" may begin at offset 0 to 3 of the word: in "adsechoi" it begins at 3 and passes, in
// "abcdecho" at 4 and fails. What follows counts too, since "echoes" is refused.
TEST_F(Configuration, OnlyEchoInTheFirstFourPlacesMakesAnAreaLine) {
    const struct {
        const char* word;
        bool area;
    } cases[] = {
        {"echo", true},     {"xecho", true},    {"decho", true},  {"adsechoi", true},
        {"abcdecho", false}, {"ech", false},    {"echoes", false}, {"address", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_area_type_word(c.word), c.area) << c.word;
    // Exactly one problem shows that the rest of the unknown line is dropped: NOTANAREA is not
    // tried as a keyword of its own, and the logfile line after it is still obeyed.
    read_config("abcdecho NOTANAREA 1 ]\nlogfile after.log\n");
    EXPECT_TRUE(areas().empty());
    EXPECT_EQ(ctx().configuration_problems,
              std::vector<std::string>{path("qir.cfg") + ":1: unknown keyword \"abcdecho\""});
    EXPECT_EQ(ctx().settings.logfile, path("after.log"));
}

TEST_F(Configuration, KeywordsAreCaseBlindAndArgumentsKeepTheirCase) {
    // Blanks after the log name and the slash at the end of the inbound directory are removed.
    // Nothing here creates these directories, and the settings are stored all the same.
    read_config("LOGFILE My.Log   \nInBound /var/Spool/In/\nOUTBOUND /var/Out\nSECHO MixedTag /b/Mixed ]\n");
    EXPECT_EQ(ctx().settings.logfile, path("My.Log"));
    EXPECT_EQ(ctx().settings.inbound, "/var/Spool/In");
    EXPECT_EQ(ctx().settings.outbound, "/var/Out");
    ASSERT_EQ(areas().size(), 1u);
    EXPECT_EQ(areas()[0].tag, "MixedTag");
    EXPECT_EQ(areas()[0].path, "/b/Mixed");
}

TEST_F(Configuration, AFlagFollowedByACommentIsSetAndTheCommentConsumed) {
    // A flag takes no argument, so the words after ";" must not be read as keywords, and no_delete
    // on the next line must still be seen. The last line is all comment, which leaves logfile
    // empty.
    read_config("fastlogs ; keep the log open\nno_delete\n; logfile commented.log\n");
    EXPECT_TRUE(ctx().settings.flags.fastlogs);
    EXPECT_TRUE(ctx().settings.flags.no_delete);
    EXPECT_EQ(ctx().settings.logfile, "");
}

TEST_F(Configuration, FlagBitsStartAtTheirDefaultsAndKeywordsSetOrClearOne) {
    read_config("");
    const auto defaults = flag_bits(ctx().settings.flags);
    // 0x0D has bits 0, 2 and 3 set, 0xA2 has bits 1, 5 and 7, and 0x47 has bits 0, 1, 2 and 6.
    // Keywords listed with on = false clear one of these. no_delete is such a case: its field
    // becomes true while its bit goes to 0.
    EXPECT_EQ(defaults, (std::array<std::uint8_t, 4>{0x0D, 0xA2, 0x47, 0x00}));
    const struct {
        const char* keyword;
        int byte, bit;
        bool on;
    } cases[] = {
        {"internotscanned", 0, 1, true}, {"noseenbys", 0, 2, false},
        {"no_tg_tearorigin", 0, 3, false}, {"pvtechoasnet", 0, 4, true},
        {"fastlogs", 0, 7, true},        {"debug", 1, 0, true},
        {"no_delete", 1, 1, false},      {"qwknotscanned", 1, 2, true},
        {"no_badmail", 1, 3, true},      {"shut_up", 1, 4, true},
        {"pcb_not_normal", 1, 5, true},  {"no_dupemail", 1, 6, true},
        {"no_pcb_tearorigin", 1, 7, false}, {"don't_use_real", 2, 0, false},
        {"fix_dupes_later", 2, 1, false}, {"no_wc_tearorigin", 2, 2, false},
        {"wc_dirty", 2, 4, true},        {"find_once", 2, 5, true},
        {"no_strip_junk", 2, 6, false},  {"use_xms", 3, 0, true},
        {"fast_search", 3, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        fresh_context();
        read_config(std::string(c.keyword) + "\n");
        auto bits = flag_bits(ctx().settings.flags);
        EXPECT_EQ(bool(bits[c.byte] & (1u << c.bit)), c.on);
        // Flipping the tested bit back must give the defaults again, which proves that the keyword
        // moved no other bit. For example, fastlogs turns 0x0D into 0x8D, and flipping 0x80
        // restores 0x0D.
        bits[c.byte] ^= std::uint8_t(1u << c.bit);
        // The bit of pcb_not_normal, 0x20, is already set in the default 0xA2. The keyword changes
        // nothing, so the flip above would leave 0x82 and the comparison could not hold.
        if (c.keyword != std::string("pcb_not_normal")) {
            EXPECT_EQ(bits, defaults);
        }
    }
}

TEST_F(Configuration, OwnAddressesKeepFileOrderAcrossLines) {
    read_config(
        "address 2:250/10.0@fidonet 2:251/1.0@FidoNet 1:1/1.0@fidonet\n"
        "address 3:3/3.3@averylongdomainname!secretpassword\n");
    // The second address line adds to the list instead of replacing it, giving three entries and
    // then a fourth in file order.
    const auto& own = ctx().tables.own_addresses;
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(own[0].address, (ftn::FtnAddress{2, 250, 10, 0}));
    EXPECT_EQ(own[1].address, (ftn::FtnAddress{2, 251, 1, 0}));
    EXPECT_EQ(own[1].domain, "FidoNet");
    EXPECT_EQ(own[2].address, (ftn::FtnAddress{1, 1, 1, 0}));
    EXPECT_EQ(own[3].address, (ftn::FtnAddress{3, 3, 3, 3}));
    // Own addresses keep domain and password whole.
    EXPECT_EQ(own[3].domain, "averylongdomainname");
    EXPECT_EQ(own[3].password, "secretpassword");
}

TEST_F(Configuration, AMalformedAddressIsNamedAndSkippedAndTheRestOfItsLineRead) {
    ctx().settings.logfile = path("qir.log");
    read_config(
        "logfile " + path("qir.log") + "\n"
        "address 2:250/10.0@fidonet 2:250/11@fidonet 2:250/12.0@fidonet\n"
        "jecho A /jam/a 2:250/1.0@fidonet 2250/2.0@fidonet +2:250/3.0@fidonet\n");
    const auto& own = ctx().tables.own_addresses;
    // 2:250/11@fidonet has no point and 2250/2.0@fidonet has no colon. Only those words are
    // dropped: nodes 10 and 12 remain here, and nodes 1 and 3 remain on the area.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].address.node, 10);
    EXPECT_EQ(own[1].address.node, 12);
    const auto a = areas();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].links->size(), 2u);
    EXPECT_EQ((*a[0].links)[1]->address.node, 3);
    const std::string log = read("qir.log");
    EXPECT_NE(log.find("Bad address 2:250/11@fidonet skipped"), std::string::npos);
    EXPECT_NE(log.find("Bad address 2250/2.0@fidonet skipped"), std::string::npos);
    EXPECT_EQ(ctx().configuration_problems.size(), 2u);
    EXPECT_NE(ctx().configuration_problems[0].find(":2: Bad address 2:250/11@fidonet skipped: the form is"),
              std::string::npos);
    EXPECT_NE(ctx().configuration_problems[1].find(":3: Bad address 2250/2.0@fidonet skipped"),
              std::string::npos);
}

TEST(AddressSyntax, OnlyTheFullFormIsAccepted) {
    // The character before the zone picks the link type, and none gives kType22. Each of the four
    // numbers must fit in 16 bits, so 65535 passes and 65536 fails. Zone, net, node, point and
    // domain are all required, and nothing may stand between the point and the "@".
    const struct {
        const char* word;
        bool ok;
        ftn::FtnAddress address;
        std::uint8_t type;
    } cases[] = {
        {"2:250/1.0@fidonet", true, {2, 250, 1, 0}, link_type::kType22},
        {"s2:250/1.0@fidonet", true, {2, 250, 1, 0}, link_type::kType20},
        {"S2:250/1.0@fidonet", true, {2, 250, 1, 0}, link_type::kType20},
        {"+2:250/1.0@fidonet", true, {2, 250, 1, 0}, link_type::kType2Plus},
        {"*2:250/1.0@fidonet", true, {2, 250, 1, 0}, link_type::kType3},
        {"#2:250/1.0@fidonet", true, {2, 250, 1, 0}, link_type::kType23},
        {"I2:250/1.0@fidonet", true, {2, 250, 1, 0}, link_type::kNews},
        {"65535:65535/65535.65535@x", true, {65535, 65535, 65535, 65535}, link_type::kType22},
        {"2:250/1.0", false, {}, 0},
        {"2:250/1@fidonet", false, {}, 0},
        {"2:250.1@fidonet", false, {}, 0},
        {"2250/1.0@fidonet", false, {}, 0},
        {"x:250/1.0@fidonet", false, {}, 0},
        {"2:65536/1.0@fidonet", false, {}, 0},
        {":250/1.0@fidonet", false, {}, 0},
        {"2:250/1.0x@fidonet", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        ParsedAddress p;
        ASSERT_EQ(parse_address(c.word, true, p), c.ok);
        // Refused words carry only filler for address and type, and what parse_address leaves in p
        // for them is not checked.
        if (!c.ok) continue;
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.link_type, c.type);
    }
    ParsedAddress p;
    // With true as second argument, domain and password are cut to eight characters: "fidonetwork"
    // becomes "fidonetw" and "passwords" becomes "password". With false both stay whole, which is
    // what the own address list needs. The same p is used again, so the second call must overwrite
    // the first result.
    ASSERT_TRUE(parse_address("2:250/1.0@fidonetwork!passwords", true, p));
    EXPECT_EQ(p.domain, "fidonetw");
    EXPECT_EQ(p.password, "password");
    ASSERT_TRUE(parse_address("2:250/1.0@fidonetwork!passwords", false, p));
    EXPECT_EQ(p.domain, "fidonetwork");
    EXPECT_EQ(p.password, "passwords");
}

TEST_F(Configuration, ADashContinuesTheLinkListOnTheNextLine) {
    // The "-" carries A's list over the line end, so it gets one link from the first line and two
    // from the second. With no dash on the second line the list ends there, and "secho" starts a
    // new area instead of being tried as an address.
    read_config(
        "jecho A /jam/a 2:250/1.0@fidonet -\n"
        "   2:250/2.0@fidonet 2:250/3.0@fidonet\n"
        "secho B /sq/b ]\n");
    const auto a = areas();
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(a[0].links->size(), 3u);
    EXPECT_EQ((*a[0].links)[2]->address.node, 3);
    EXPECT_EQ(a[1].tag, "B");
}

TEST_F(Configuration, AreasThatNameTheSameLinkShareItsRecord) {
    read_config(
        "jecho A /a 2:250/1.0@fidonet!pw 2:250/2.0@fidonet\n"
        "jecho B /b 2:250/1.0@FIDONET!PW +2:250/2.0@fidonet 2:250/2.0@fidonet!x\n"
        "trans John 2:250/1.0@fidonet!pw\n");
    const auto a = areas();
    ASSERT_EQ(a.size(), 2u);
    // These compare the identity of the records, not their contents. Two mentions are one link
    // only if address, link type, domain and password all agree.
    EXPECT_EQ((*a[0].links)[0], (*a[1].links)[0]);  // domain and password case-blind
    EXPECT_NE((*a[0].links)[1], (*a[1].links)[1]);  // another link type
    EXPECT_NE((*a[0].links)[1], (*a[1].links)[2]);  // a password against none
    // A adds two links. B reuses the first and adds two, since its "+" and its password each make
    // a different link. trans reuses one, so the total is 4.
    EXPECT_EQ(ctx().tables.links.size(), 4u);
    ASSERT_EQ(ctx().tables.translations.size(), 1u);
    EXPECT_EQ(ctx().tables.translations[0].name, "John");
    EXPECT_EQ(ctx().tables.translations[0].links[0], (*a[0].links)[0]);
}

TEST_F(Configuration, ListsAndSettingsOfTheOtherKeywords) {
    read_config(
        "dupe GENERAL 250 " + path("general.dup") + "\n"
        "toname Area Bot\n"
        "journal /var/spool/ftn/qir.jnl  \n"
        "pcboardext ABCDEF\n"
        "routetype *\n"
        "shareretries 5\n"
        "breaklen 8000\n"
        "color_text 44\n"
        "msgdir /m\nhmsgdir /h\nemsgdir /e\nwcmsgdir /w\nnxmsgdir /n\nfixpath /f/\n"
        "diskbuftag " + path("tags.buf") + "\n");
    const Settings& s = ctx().settings;
    ASSERT_EQ(ctx().tables.dupe_areas.size(), 1u);
    EXPECT_EQ(ctx().tables.dupe_areas[0].tag, "GENERAL");
    EXPECT_EQ(ctx().tables.dupe_areas[0].max_entries, 250u);
    EXPECT_EQ(ctx().tables.dupe_areas[0].file_name, path("general.dup"));
    // toname adds to the two names that are there from the start, and takes the rest of its line,
    // so a name may contain a blank.
    EXPECT_EQ(ctx().tables.area_manager_names,
              (std::vector<std::string>{"Areafix", "Areamgr", "Area Bot"}));
    EXPECT_EQ(s.journal, "/var/spool/ftn/qir.jnl");
    // The extension is cut to three characters.
    EXPECT_EQ(s.pcboardext, "ABC");
    EXPECT_EQ(s.routetype, 3);
    EXPECT_EQ(s.shareretries, 5);
    EXPECT_EQ(s.breaklen, 8000);
    EXPECT_EQ(s.colors.text, 44);
    EXPECT_EQ(s.msgdir, "/m");
    EXPECT_EQ(s.hmsgdir, "/h");
    EXPECT_EQ(s.emsgdir, "/e");
    EXPECT_EQ(s.wcmsgdir, "/w");
    EXPECT_EQ(s.nxmsgdir, "/n");
    EXPECT_EQ(s.fixpath, "/f");
    // One keyword does two things: it sets the flag and stores the file name.
    EXPECT_TRUE(s.flags.diskbuftag);
    EXPECT_EQ(s.diskbuftag_file, path("tags.buf"));
}

TEST_F(Configuration, ADupeFileInAMissingDirectoryIsToldAtStartUp) {
    const std::time_t before = clock_->now();
    // Lines that share a directory, found or not, each get their own answer.
    read_config("logfile " + path("qir.log") + "\ndupe GENERAL 250 /no/such/dir/general.dup\n" +
                "dupe A 1 " + path("a.dup") + "\ndupe B 1 " + path("b.dup") +
                "\ndupe C 1 /no/such/dir/c.dup\ndupe D 1 /no/such/dir/d.dup\ndupe E 1 " + path("e.dup") + "\n");
    // The test clock moves only when something waits, so an unchanged time shows that a missing
    // directory is reported at once.
    EXPECT_EQ(clock_->now(), before);  // no retries
    const std::string said = path("qir.cfg") +
        ":2: No directory /no/such/dir for the dupe file of \"dupe GENERAL 250 /no/such/dir/general.dup\"";
    const std::vector<std::string> told{
        said,
        path("qir.cfg") + ":5: No directory /no/such/dir for the dupe file of \"dupe C 1 /no/such/dir/c.dup\"",
        path("qir.cfg") + ":6: No directory /no/such/dir for the dupe file of \"dupe D 1 /no/such/dir/d.dup\""};
    // The whole list is compared, so a directory already found missing must be reported again for
    // C and D, and the good lines A, B and E must add nothing.
    EXPECT_EQ(ctx().configuration_problems, told);
    // All six lines enter the table, including the three that were reported. A missing directory
    // does not drop the entry, whereas a bad count does, as the next test shows.
    EXPECT_EQ(ctx().tables.dupe_areas.size(), 6u);
    EXPECT_NE(read("qir.log").find(said), std::string::npos) << read("qir.log");
}

// Each mistake is told with its file and line and what was expected, and the setting
// keeps its default rather than a value nobody meant.
TEST_F(Configuration, MistakesAreToldWithTheirLineAndLeaveTheDefault) {
    read_config("shareretries lots\ncolor_info x\nroutetype q\ndupe A many /d\nbreaklen none\n"
                "inbuond /in\ninbound " + path("no-such-dir") + "\nlogfile " + path("nodir/qir.log") +
                "\naddress 2:250/1\n*echo TAG\nmsgs ]\noutbound\n"
                "color_text 300\n");
    EXPECT_EQ(ctx().settings.shareretries, 60);
    EXPECT_EQ(ctx().settings.colors.info, 3);
    EXPECT_EQ(ctx().settings.routetype, 1);
    EXPECT_TRUE(ctx().tables.dupe_areas.empty());
    EXPECT_EQ(ctx().settings.breaklen, 4000);
    EXPECT_TRUE(ctx().tables.own_addresses.empty());
    EXPECT_TRUE(areas().empty());  // a short area line takes no later line as its links
    EXPECT_EQ(ctx().settings.outbound, "");
    // Kept in eight bits, 300 would turn into 44. The range check must refuse it before it is
    // stored, which leaves the default 3.
    EXPECT_EQ(ctx().settings.colors.text, 3);
    const std::string told[] = {
        ":1: shareretries \"lots\": expected a whole number from 0 to 65535",
        ":2: color_info \"x\": expected a whole number from 0 to 255",
        ":3: routetype: expected one of * + s # i",
        ":4: dupe count \"many\": expected a whole number",
        ":5: breaklen \"none\": expected a whole number",
        ":6: unknown keyword \"inbuond\"",
        ":7: inbound directory ",
        ":8: logfile ",
        ":9: Bad address 2:250/1 skipped: the form is zone:net/node.point@domain",
        ":10: *echo TAG: an area line is type, tag, location and the links (or ]) on one line",
        ":11: unknown keyword \"msgs\"",
        ":12: outbound needs a value on its line",
        ":13: color_text \"300\": expected a whole number from 0 to 255",
    };
    // The exact count matters as much as the texts: a line that gave two messages, or none, would
    // shift the pairs compared below.
    ASSERT_EQ(ctx().configuration_problems.size(), std::size(told));
    for (std::size_t i = 0; i < std::size(told); ++i) {
        const std::string& p = ctx().configuration_problems[i];
        // A find result of 0 means that the message begins with this text. Whatever follows is
        // left open.
        EXPECT_EQ(p.find(path("qir.cfg") + told[i]), 0u) << p;
    }
}

TEST_F(Configuration, AnOverlongTokenIsCutAndReadingGoesOn) {
    // The excess beyond kTokenMax must be thrown away with its token. If it were handed out as the
    // next word, the long keyword would spoil the logfile line and the long name would spoil the
    // inbound line.
    read_config(std::string(5000, 'x') + "\nlogfile " + std::string(3000, 'l') + "\ninbound /in\n");
    EXPECT_EQ(ctx().settings.logfile, path(std::string(kTokenMax, 'l')));
    EXPECT_EQ(ctx().settings.inbound, "/in");
}

TEST_F(Configuration, GettingLinesShowAndAColourKeywordClearsThem) {
    read_config("inbound /in\noutbound /out\n");
    EXPECT_NE(log_window().find("Getting Inbound Dir"), std::string::npos);
    EXPECT_NE(log_window().find("Getting Outbound Direcotory"), std::string::npos);
    EXPECT_EQ(screen().cell(3, 3).attr, ctx().settings.colors.config);
    fresh_context();
    // The colour keyword wipes the window and sends output back to its top, so the logfile message
    // lands on row 3, where the inbound message was, in the new colour 14.
    read_config("inbound /in\ncolor_config 14\nlogfile x\n");
    EXPECT_EQ(log_window().find("Getting Inbound Dir"), std::string::npos);
    EXPECT_EQ(screen().row_text(3, 3, 22), "Getting Log Filename");
    EXPECT_EQ(screen().cell(3, 3).attr, 14);
}

TEST_F(Configuration, EachKeywordShowsItsGettingLine) {
    // The areafile case names the file being read. Reading it a second time would print its
    // message again, so the blank row 4 also shows that it is not reread.
    const struct {
        const char* line;
        const char* shown;  // "": nothing
    } cases[] = {
        {"address 2:250/1.0@fidonet", "Getting address"},
        {"dupe GEN 100 gen.dup", "Getting dupe area GEN"},
        {"trans Gate 2:250/1.0@fidonet", "Getting trans Gate"},
        {"areafile qir.cfg", "Getting areafile"},
        {"pcboardext QIR", "Getting PCB's LS extension"},
        {"routetype *", "Getting Route Type"},
        {"shareretries 5", "Getting Share Retries"},
        {"breaklen 100", "Getting Break Length"},
        {"toname Robot", "Getting ToName"},
        {"logfile x.log", "Getting Log Filename"},
        {"msgdir /m", "Getting Message Dir"},
        {"hmsgdir /h", "Getting Hudson Dir"},
        {"emsgdir /e", "Getting Ezycom Dir"},
        {"wcmsgdir /w", "Getting WildCat! Dir"},
        {"nxmsgdir /n", "Getting NXFormat Dir"},
        {"fixpath /f", "Getting AreaFix Dir"},
        {"outbound /tmp", "Getting Outbound Direcotory"},
        {"inbound /tmp", "Getting Inbound Dir"},
        {"badmaildir /b", "Getting BadMail Dir"},
        {"qwkdir /q", "Getting QWK Dir"},
        {"diskbuftag tags.buf", ""},
        {"fastlogs", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case needs an empty window, since its message is looked for on the first row, 3.
        fresh_context();
        read_config(std::string(c.line) + "\n");
        const std::string want = c.shown;
        // Columns 3 to 38 are 36 wide, so the text is padded to that: "Getting address" is 15
        // characters and gets 21 blanks. A text longer than 36 would make the subtraction wrap
        // around.
        EXPECT_EQ(screen().row_text(3, 3, 38), want + std::string(36 - want.size(), ' '));
        EXPECT_EQ(screen().row_text(4, 3, 38), std::string(36, ' '));  // "\n\r" ends it
    }
}

TEST_F(Configuration, BadMailAndQwkDirectoriesDefaultToInboundAtTheEndOfEachFile) {
    write("areas.cfg", "inbound /in2\n");
    read_config("inbound /in1\nareafile " + path("areas.cfg") + "\n");
    // The areafile is read after qir.cfg has ended, not in the middle of it. At that end both
    // directories are still unset and take /in1, so the later inbound /in2 no longer changes them.
    // Had the second file been read first, they would be /in2.
    EXPECT_EQ(ctx().settings.badmaildir, "/in1");
    EXPECT_EQ(ctx().settings.qwkdir, "/in1");
    EXPECT_EQ(ctx().settings.inbound, "/in2");

    fresh_context();
    write("areas.cfg", "inbound /in2\nbadmaildir /bad\n");
    // qir.cfg names no inbound directory, so its end leaves nothing to copy. At the end of
    // areas.cfg badmaildir has its own value and only qwkdir takes /in2.
    read_config("areafile " + path("areas.cfg") + "\n");
    EXPECT_EQ(ctx().settings.badmaildir, "/bad");
    EXPECT_EQ(ctx().settings.qwkdir, "/in2");
}

TEST_F(Configuration, AreafilesChainAndALoopEnds) {
    write("b.cfg", "secho B /b ]\nareafile " + path("c.cfg") + "\n");
    write("c.cfg", "secho C /c ]\nareafile " + path("qir.cfg") + "\n");
    read_config("secho A /a ]\nareafile " + path("b.cfg") + "\n");
    const auto a = areas();
    // The chain goes from qir.cfg to b.cfg to c.cfg and back to qir.cfg. The last step must be
    // refused, or A would be added again and the chain would not end.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2].tag, "C");
}

TEST_F(Configuration, AMissingFileEndsStartUpWithCodeOne) {
    EXPECT_EQ(exit_code_of([&] { read_configuration(ctx(), path("absent.cfg")); }), 1);
    EXPECT_EQ(ctx().exit_message, "Can't open configfile \"" + path("absent.cfg") + "\"");
    EXPECT_EQ(clock_->now(), testing::march_3_091542());  // no retry waits for a missing file

    fresh_context();
    // The first file is read to its end and leaves its buffer file behind before the missing
    // second one stops the run.
    write("qir.cfg", "diskbufecho " + path("areas.buf") + "\nsecho A /a ]\nareafile " +
                         path("absent.cfg") + "\n");
    EXPECT_EQ(exit_code_of([&] { read_configuration(ctx(), path("qir.cfg")); }), 1);
    // What the first file created is cleaned up although the run never got going.
    EXPECT_FALSE(platform::file_exists(path("areas.buf")));
}

TEST_F(Configuration, AHeldFileIsTried254TimesWhateverShareretriesSays) {
    write("qir.cfg", "logfile x.log\n");
    testing::Holder holder(path("qir.cfg"), 0);
    ASSERT_TRUE(holder.held());
    // A limit of 2 would stop far earlier, so the count below shows that opening the configuration
    // does not use this setting.
    ctx().settings.shareretries = 2;
    EXPECT_EQ(exit_code_of([&] { read_configuration(ctx(), path("qir.cfg")); }), 1);
    // The first try is not a retry and no wait follows the last one, so 254 tries make 253 waits
    // and the last retry shown is #253.
    EXPECT_EQ(clock_->now() - testing::march_3_091542(), 253);  // 254 tries, a second apart
    EXPECT_NE(log_window().find("Share problem, retry #253"), std::string::npos);
    EXPECT_EQ(log_window().find("Share problem, retry #254"), std::string::npos);
    EXPECT_NE(log_window().find("Can't open configfile"), std::string::npos);
    EXPECT_EQ(ctx().settings.logfile, "");
    holder.release();
}

TEST_F(Configuration, ARejectedAddressIsReportedWithoutItsPassword) {
    // The dash joined to "junk!hidden" still continues the list: the rest of that word is reported
    // as a bad address, and the next line is read for more links. That gives the area two links,
    // nodes 2 and 3.
    read_config("logfile " + path("qir.log") +
                "\njecho A /jam/a 2:250/1@fidonet!secret 2:250/2.0@fidonet!pw -junk!hidden\n"
                "  2:250/3.0@fidonet 2:250/4.0\x1b[2J@x\n");
    const std::string log = read("qir.log");
    // The escape character is written as "?", so the sequence cannot act on a terminal that shows
    // the log. A password is replaced by "!*", which still shows that there was one.
    EXPECT_NE(log.find("Bad address 2:250/4.0?[2J@x skipped"), std::string::npos);
    EXPECT_NE(log.find("Bad address 2:250/1@fidonet!* skipped"), std::string::npos);
    EXPECT_NE(log.find("Bad address junk!* skipped"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);
    EXPECT_EQ(log_window().find("secret"), std::string::npos);
    const auto a = areas();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].links->size(), 2u);
    EXPECT_EQ((*a[0].links)[0]->password, "pw");
}

// Stands in for a real message base and counts how often it is opened and closed. Import and
// export are empty because the test only reads a configuration and ends the run.
class CountingDriver : public BaseDriver {
public:
    void import_message(RunContext&) override {}
    void export_area(RunContext&, AreaRecord&, const ExportMessage&) override {}
    void open(RunContext&) override { ++opens; }
    void close(RunContext&) override { ++closes; }
    int opens = 0, closes = 0;
};

TEST_F(Configuration, TheFirstAreaOfAStatefulBaseOpensItAndEndRunClosesIt) {
    auto hudson = std::make_shared<CountingDriver>();
    auto ezycom = std::make_shared<CountingDriver>();
    auto goldbase = std::make_shared<CountingDriver>();
    // The drivers must be in place before the read, because the open call comes during it, when
    // the first area of that type is added.
    install_driver(ctx(), area_type::kHudson, hudson);
    install_driver(ctx(), area_type::kEzyCom, ezycom);
    install_driver(ctx(), area_type::kGoldBase, goldbase);
    read_config("hecho A 1 ]\nhecho B 2 ]\nzecho C 3 ]\n");
    // Two Hudson areas give one open, not two.
    EXPECT_EQ(hudson->opens, 1);
    EXPECT_EQ(ezycom->opens, 1);
    EXPECT_EQ(goldbase->opens, 0);
    EXPECT_TRUE(ctx().drivers.opened_at_first_area(area_type::kHudson));
    EXPECT_TRUE(ctx().drivers.opened_at_first_area(area_type::kEzyCom));
    EXPECT_FALSE(ctx().drivers.opened_at_first_area(area_type::kGoldBase));
    // This overload takes the whole context. Neither 0x20 in byte 0 nor 0x08 in byte 2 is among
    // the setting defaults 0x0D and 0x47, so they come from the bases opened here.
    auto bits = flag_bits(ctx());
    EXPECT_TRUE(bits[0] & 0x20);
    EXPECT_TRUE(bits[2] & 0x08);
    // Ending the run closes each opened base once. GoldBase has a driver but no area, so it is
    // neither opened nor closed.
    EXPECT_EQ(exit_code_of([&] { end_run(ctx(), "Normal"); }), 10);
    EXPECT_EQ(hudson->closes, 1);
    EXPECT_EQ(ezycom->closes, 1);
    EXPECT_EQ(goldbase->closes, 0);  // no GoldBase area
}

TEST_F(Configuration, TokenReaderWordsLinesCommentsAndTheEnd) {
    // A word ends at a blank, a line end or ";", and the comment is skipped with its line. Blank
    // lines and leading blanks are passed over.
    TokenReader r("  one two;comment here\n\n  rest of line ; note\nlast");
    EXPECT_EQ(r.read_token(' '), "one");
    EXPECT_EQ(r.read_token(' '), "two");
    // Reading up to the line end stops before the comment but keeps the blank in front of it, so
    // trimming is left to the caller.
    EXPECT_EQ(r.read_token('\n'), "rest of line ");
    EXPECT_EQ(r.read_token(' '), "last");
    // An empty token is what the reader gives once the text is used up.
    EXPECT_FALSE(r.read_token(' ').size());
    EXPECT_TRUE(r.at_end());
    TokenReader tabs("\tword");
    EXPECT_EQ(tabs.read_token(' '), "\tword");  // tabs are not blanks
    EXPECT_EQ(leading_number("42abc"), 42u);
    // A word that does not start with a digit gives 0, the same as a real zero, so the result
    // alone cannot show that a number was missing.
    EXPECT_EQ(leading_number("x42"), 0u);
    EXPECT_EQ(leading_number(""), 0u);
}

}  // namespace
}  // namespace qir
