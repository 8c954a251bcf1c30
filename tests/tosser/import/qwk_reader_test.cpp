/*
 * Feeds message files built in memory to read_qwk and checks the messages that a recording driver
 * received, the damage reported, and the log and screen. The fixture first adds areas and writes a
 * control.dat into qwkdir, since the reader takes the conference names from it; a toss then puts
 * the bytes in place as messages.dat and runs the reader over them. Stored messages pile up in one
 * record over several tosses, so loops clear it before each case. The tests at the end go through
 * inbound_scan instead and look at which files it leaves in the directory.
 */
#include "tosser/import/qwk_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "common/qwk_format.h"
#include "tests/test_support/qwk_builder.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/import/inbound_scan.h"
#include "tosser/import/type2_reader.h"

namespace qir {
namespace {

using ftn_test::control_dat;
using ftn_test::QwkBuilder;
using ftn_test::QwkMessageSpec;
namespace qwk = ftn::qwk;

// One report as a comparable pair; the offset counts bytes from the start of the file. The
// defaulted comparison lets whole vectors be checked, order included.
struct Found {
    Damage what;
    std::uint32_t offset;
    bool operator==(const Found&) const = default;
};
// Lets a failed comparison print readable entries. It has to be in the namespace of Found, where
// the test library's lookup finds it by its argument.
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << "damage " << int(f.what) << " at " << f.offset;
}

struct RecordingReporter : DamageReporter {
    void damage(RunContext&, Damage what, std::uint32_t offset) override { found.push_back({what, offset}); }
    std::vector<Found> found;
};

// A text of `blocks` whole 128-byte blocks: numbered lines, the last block padded.
std::string text_of_blocks(std::size_t blocks) {
    std::string t;
    // Stops within 40 bytes of the wanted size. The last line added is shorter than that, so the
    // text ends inside the last block and the padding fills it: for 2 blocks the bound is 216,
    // eight lines of 26 bytes give 208, and the ninth ends at 234 of 256. blocks must be at least
    // 1, as the unsigned bound would wrap at 0.
    for (int line = 0; t.size() < blocks * qwk::kBlockSize - 40; ++line)
        t += "Line " + std::to_string(line) + " of the QWK message\n";
    return t;
}

class QwkReader : public ftn_test::TosserTest {
protected:
    QwkReader() : TosserTest(ftn_test::Disk::memory) {}
    void SetUp() override {
        TosserTest::SetUp();
        add_area("MAIN", area_type::kXbbs, "", nullptr, area_flag::kQwk, "MAIN");
        add_area("SPACE", area_type::kXbbs, "", nullptr, area_flag::kQwk, "SPACE");
        add_area("BIG", area_type::kXbbs, "", nullptr, area_flag::kQwk, "BIG");
        add_area("*NETMAIL*", area_type::kXbbs);
        stored = &record();
        // Conference 32 is 0x20, the code of a blank, and 256 has a low byte of 0; both are there
        // for the conference test. The second name for 0 belongs to no area of this fixture, so a
        // message sent to it would be missed in MAIN.
        put_control(control_dat({{0, "MAIN"}, {32, "SPACE"}, {256, "BIG"}, {0, "SECOND.NAME"}}));
    }
    void put_control(const std::string& bytes) {
        ASSERT_TRUE(fs_write(platform::join_path(ctx->settings.qwkdir, "control.dat"), bytes));
    }
    std::uint8_t toss(const std::string& bytes, DamageReporter& reporter) {
        return with_inbound_file(bytes, [&] { return read_qwk(*ctx, reporter); }, "messages.dat");
    }
    // For tests that look at the result or the stored messages; damage reported here goes unseen.
    std::uint8_t toss(const std::string& bytes) {
        RecordingReporter ignored;
        return toss(bytes, ignored);
    }
    // at() turns a missing message into a failed test through its exception, where [] would read
    // past the end.
    const CurrentMessage& msg(std::size_t i) const { return stored->stored.at(i).message; }
    std::size_t count() const { return stored->stored.size(); }

    ftn_test::RecordingDriver* stored = nullptr;
};

TEST_F(QwkReader, AMessageOfTwoTextBlocksIsOnePartWithItsLineEndsMadeCRs) {
    QwkMessageSpec m;
    // 1 + 12 + 150 + 1 = 164 bytes, which take two blocks of 128.
    m.text = "\nSecond line\n" + std::string(150, 'x') + "\n";  // two text blocks
    ASSERT_EQ(toss(QwkBuilder().add(m).messages_dat()), packet_result::kRead);
    ASSERT_EQ(count(), 1u);
    std::string want = "\rSecond line\r" + std::string(150, 'x') + "\r";
    // The blanks that fill the last block stay in the text and count in text_length.
    want.resize(256, ' ');
    EXPECT_EQ(msg(0).text, want);
    EXPECT_EQ(msg(0).header.text_length, 256u);
    EXPECT_EQ(msg(0).subject, "Subject");
    // Title block and header block come first, 128 bytes each; the two text blocks then run from
    // 256 to 512.
    EXPECT_EQ(msg(0).msg_start, 256u);
    EXPECT_EQ(msg(0).msg_end, 512u);
}

TEST_F(QwkReader, LongMessagesArePassedOnInPartsOfWholeBlocks) {
    struct Case {
        std::uint16_t breaklen;
        std::size_t text_blocks;
        std::vector<std::size_t> parts;  // text bytes of each part
        bool marked;                     // "[cont]" on every part
    };
    // A part ends with the first whole block that brings it to breaklen or beyond: at 200 that is
    // after 2 blocks, so 5 blocks give 256, 256 and 128 bytes. At 4000, 31 blocks are 3968 and the
    // 32nd makes 4096, which leaves 1024 of 40 blocks. In the last case 511 blocks are 65408; one
    // more would make 65536, so 9 blocks, 1152 bytes, are left over.
    const Case cases[] = {
        {200, 2, {256}, false},  // the part that reaches 200 is the last as well
        {200, 4, {256, 256}, true},
        {200, 5, {256, 256, 128}, true},
        {4000, 4, {512}, false},
        {128, 2, {128, 128}, true},
        {0, 40, {4096, 1024}, true},  // 0 keeps the default of 4000
        // A part never grows past the text buffer, whatever breaklen says.
        {65535, 520, {65408, 1152}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("breaklen " + std::to_string(c.breaklen) + ", " +
                     std::to_string(c.text_blocks) + " text blocks");
        stored->stored.clear();
        ctx->settings.breaklen = c.breaklen;
        QwkMessageSpec m;
        m.text = text_of_blocks(c.text_blocks);
        const std::string bytes = QwkBuilder().add(m).messages_dat();
        // Title, header and text blocks. This checks the helper first: with a text of another
        // length the expected parts would mean nothing.
        ASSERT_EQ(bytes.size(), (2 + c.text_blocks) * qwk::kBlockSize);
        ASSERT_EQ(toss(bytes), packet_result::kRead);
        ASSERT_EQ(count(), c.parts.size());
        std::string joined;
        std::uint32_t at = 256;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(msg(i).text.size(), c.parts[i]);
            EXPECT_EQ(msg(i).subject, c.marked ? "Subject[cont]" : "Subject");
            // A part starts in the file where the one before it ended, the first right behind
            // title and header.
            EXPECT_EQ(msg(i).msg_start, at);
            at += std::uint32_t(c.parts[i]);
            EXPECT_EQ(msg(i).msg_end, at);
            joined += msg(i).text;
        }
        std::string whole = QwkBuilder::text_blocks(m.text);
        // text_blocks gives the text as it stands in the file, with the format's own line end
        // byte; the reader turns that into CR.
        std::replace(whole.begin(), whole.end(), char(qwk::kLineEnd), '\r');
        EXPECT_EQ(joined, whole) << "no block lost or repeated";
    }
}

TEST_F(QwkReader, TheHeaderGivesNamesDateAndTheFieldsOfALocalEchoMessage) {
    QwkMessageSpec m;
    // A field of blanks alone comes out empty, while blanks in front of a name, as in from, are
    // kept.
    m.to = std::string(25, ' ');
    m.from = "  Some One";
    m.subject = "Meeting at nine";
    m.date = "03-03-95";
    m.time = "09:15";
    ASSERT_EQ(toss(QwkBuilder().add(m).messages_dat()), packet_result::kRead);
    ASSERT_EQ(count(), 1u);
    const CurrentMessage& got = msg(0);
    EXPECT_EQ(got.to_name, "");
    EXPECT_EQ(got.header.hdr_to, "");
    EXPECT_EQ(got.from_name, "  Some One");
    EXPECT_EQ(got.header.hdr_from, "  Some One");
    EXPECT_EQ(got.subject, "Meeting at nine");
    // The time in the file has no seconds, so they come out as 00.
    EXPECT_EQ(got.header.date_text, "03 Mar 95  09:15:00");
    // Sender and receiver both get our own address, 2:250/1.
    EXPECT_EQ(orig_address(got.header), (ftn::FtnAddress{2, 250, 1, 0}));
    EXPECT_EQ(dest_address(got.header), (ftn::FtnAddress{2, 250, 1, 0}));
    EXPECT_EQ(got.header.attributes, 0x0100);
    EXPECT_EQ(got.packet_kind, ftn::pkt::kType22);
    // The year is kept as its low byte: 2026 is 0x7EA, so 0xEA or 234, then month and day of the
    // run.
    EXPECT_EQ(got.header.arrival_date, (std::array<std::uint8_t, 4>{std::uint8_t(2026 & 0xFF), 12, 23, 0}));
    // No packet was read, so the header stored with the message must be all zeros. ASSERT stops at
    // the first wrong byte.
    for (std::uint8_t b : got.packet_header) ASSERT_EQ(b, 0);
    EXPECT_EQ(screen.row_text(14, 56, 62), "QWK    ");
    EXPECT_EQ(screen.row_text(15, 56, 75), "Somewhere in QWKland");
    EXPECT_EQ(screen.row_text(16, 56, 58), "???");
}

TEST_F(QwkReader, DatesThatAreNoDatesAreLeftToTheDispatcherToReplace) {
    struct Case {
        const char* date;
        const char* time;
        const char* date_text;
    };
    // The month comes first in the file, as 12-31-99 shows. A date that cannot be turned into text
    // ends as the run's own time, 23 Dec 26 01:30:18.
    const Case cases[] = {
        {"12-31-99", "23:59", "31 Dec 99  23:59:00"},
        {"1-2-95", "9:05", "23 Dec 26  01:30:18"},  // not two digits each: the run's time
        {"13-01-95", "09:15", "23 Dec 26  01:30:18"},  // no thirteenth month
        {"00-01-95", "09:15", "23 Dec 26  01:30:18"},
        {"", "", "23 Dec 26  01:30:18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        stored->stored.clear();
        QwkMessageSpec m;
        m.date = c.date;
        m.time = c.time;
        toss(QwkBuilder().add(m).messages_dat());
        ASSERT_EQ(count(), 1u);
        EXPECT_EQ(msg(0).header.date_text, c.date_text);
    }
}

TEST_F(QwkReader, KindFlagsFollowQwknotscanned) {
    for (bool unsent : {false, true}) {
        stored->stored.clear();
        ctx->settings.flags.qwknotscanned = unsent;
        // Two messages, so that flags set for the first alone would be noticed.
        toss(QwkBuilder().add({}).add({}).messages_dat());
        ASSERT_EQ(count(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(msg(i).header.kind_flags, unsent ? 0x0004 : 0x0840);
    }
}

TEST_F(QwkReader, ConferencesAreNamedByControlDat) {
    struct Case {
        std::uint16_t conference;
        const char* area;  // the area that stored it
    };
    // The low byte 0x20 is read as 0 before the lookup: 32 becomes 0 and finds MAIN, and 288,
    // which is 0x0120, becomes 0x0100 and finds BIG. The SPACE entry for 32 is therefore out of
    // reach.
    const Case cases[] = {
        {0, "MAIN"},        // of the two names of conference 0 the first counts
        {32, "MAIN"},       // a blank low byte is 0
        {256 + 32, "BIG"},  // ... and the high byte stays
        {256, "BIG"},
        {7, "*NETMAIL*"},   // not listed: netmail
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conference);
        stored->stored.clear();
        QwkMessageSpec m;
        m.conference = c.conference;
        toss(QwkBuilder().add(m).messages_dat());
        ASSERT_EQ(count(), 1u);
        EXPECT_EQ(stored->stored[0].area, c.area);
    }
}

TEST_F(QwkReader, ALongConferenceNameIsCutToTheTagField) {
    const std::string name(200, 'N');
    put_control(control_dat({{5, name}}));
    // The area has the cut name. Looked up with all 200 characters, or cut elsewhere, the
    // conference would not match it and the message would not get here.
    add_area(name.substr(0, kLongFieldChars), area_type::kXbbs, "", nullptr, area_flag::kQwk, "_");
    QwkMessageSpec m;
    m.conference = 5;
    toss(QwkBuilder().add(m).messages_dat());
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(stored->stored[0].area, name.substr(0, kLongFieldChars));
}

TEST_F(QwkReader, NulBytesInNamesEndThemAndInTheTextAreDropped) {
    QwkMessageSpec m;
    // The length is given because a plain literal would end at its first NUL: 4 + 1 + 3 characters
    // here, 2 + 2 + 2 + 1 below.
    m.from = std::string("Some\0One", 8);
    m.text = std::string("ab\0\0cd\n", 7);
    toss(QwkBuilder().add(m).messages_dat());
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).from_name, "Some");
    EXPECT_EQ(msg(0).text.substr(0, 5), "abcd\r");
    // One block of 128 less the two NULs; the text is not filled up again to the block size.
    EXPECT_EQ(msg(0).text.size(), 126u);
    EXPECT_EQ(msg(0).text.find('\0'), std::string::npos);
}

TEST(QwkTrim, BlanksAtTheEndGoAndNothingElse) {
    // A tab is no blank here and stays at the end, as do blanks in front of and between letters.
    // Empty and all-blank strings both end up empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Name   ", "Name"}, {"    ", ""}, {"", ""}, {" a b ", " a b"}, {"x\t", "x\t"}};
    for (const auto& [in, out] : cases) {
        std::string s = in;
        trim(s);
        EXPECT_EQ(s, out) << '"' << in << '"';
    }
}

TEST_F(QwkReader, DamagedHeadersAreReportedAndWhatCanBeReadIsRead) {
    QwkMessageSpec good;
    good.subject = "Good";
    // Puts the given characters into the block count field as they are. The count includes the
    // header block, so "1" means no text at all.
    auto with_count = [](const char* field) {
        QwkMessageSpec m;
        m.subject = "Bad";
        m.blocks_field = field;
        return m;
    };
    const std::string good_blocks = QwkBuilder::header_block(good, 1) + QwkBuilder::text_blocks(good.text);
    struct Case {
        const char* what;
        std::string bytes;
        std::uint8_t result;
        std::size_t stored;           // messages "Good" stored
        std::vector<Found> damage;
    };
    // The first message stands at 128, behind the title, and the next at 384, as a good one takes
    // a header and one text block. A wrong count gives one report, although the text block behind
    // it is passed by too. A message whose count or text runs past the end makes the result
    // kDamaged, while a header block cut short is reported with kRead.
    const Case cases[] = {
        {"a block count that is not a number is passed by, block by block",
         QwkBuilder().add(with_count("abc")).add(good).messages_dat(), packet_result::kRead, 1,
         {{Damage::bad_block_count, 128}}},
        {"a count of 0 likewise", QwkBuilder().add(with_count("0")).add(good).messages_dat(),
         packet_result::kRead, 1, {{Damage::bad_block_count, 128}}},
        {"a count of 1 is a message without text",
         QwkBuilder().raw(QwkBuilder::header_block(with_count("1"), 0)).add(good).messages_dat(),
         packet_result::kRead, 1, {}},
        {"a count past the end of the file keeps the file",
         QwkBuilder().add(good).add(with_count("999")).add(good).messages_dat(),
         packet_result::kDamaged, 1, {{Damage::cut_message, 384}}},
        {"a file cut inside a message's text",
         (QwkBuilder().add(good).messages_dat() + good_blocks).substr(0, 128 + 256 + 128 + 50),
         packet_result::kDamaged, 1, {{Damage::cut_message, 384}}},
        {"a file cut inside a header block",
         QwkBuilder().add(good).messages_dat() + good_blocks.substr(0, 60), packet_result::kRead,
         1, {{Damage::cut_message, 384}}},
        {"blanks after the last block are padding",
         QwkBuilder().add(good).raw(std::string(20, ' ')).messages_dat(), packet_result::kRead, 1, {}},
        {"a file shorter than its title block", std::string(100, 'Q'), packet_result::kRead, 0,
         {{Damage::short_header, 0}}},
        {"an empty file", "", packet_result::kRead, 0, {}},
        {"a title block alone", std::string(128, ' '), packet_result::kRead, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stored->stored.clear();
        RecordingReporter reporter;
        EXPECT_EQ(toss(c.bytes, reporter), c.result);
        std::size_t good_ones = 0;
        for (const auto& s : stored->stored) {
            // Fails on any stored "Bad" message. The one without text must therefore not be stored
            // either, though no damage is reported for it.
            EXPECT_EQ(s.message.subject, "Good");
            good_ones += s.message.subject == "Good";
        }
        EXPECT_EQ(good_ones, c.stored);
        EXPECT_EQ(reporter.found, c.damage);
    }
}

TEST_F(QwkReader, WithoutAWholeControlDatNothingIsRead) {
    struct Case {
        const char* what;
        std::string control;  // empty: none
        std::uint8_t result;
        const char* logged;
    };
    // One line short of the 11 that have to be there; the last case adds the eleventh and is read.
    std::string ten_lines;
    for (int line = 1; line <= 10; ++line) ten_lines += "Line " + std::to_string(line) + "\r\n";
    const Case cases[] = {
        {"no control.dat", "", packet_result::kLeft, "control.dat does not exist"},
        {"ten lines", ten_lines, packet_result::kLeft,
         "control.dat is shorter than its 11 lines about the board"},
        {"eleven lines, the last without its line end", ten_lines + "0", packet_result::kRead, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stored->stored.clear();
        const std::string control = platform::join_path(ctx->settings.qwkdir, "control.dat");
        // SetUp has written a control.dat, so the case without one has to delete it.
        if (c.control.empty())
            fs().delete_file(control);
        else
            put_control(c.control);
        EXPECT_EQ(toss(QwkBuilder().add({}).messages_dat()), c.result);
        // Nothing may have been stored when the file is left, or the next run would store it a
        // second time.
        if (c.logged) {
            EXPECT_EQ(count(), 0u);
            EXPECT_NE(log().find(c.logged), std::string::npos) << log();
            EXPECT_NE(log().find("messages.dat left for the next run"), std::string::npos);
        } else {
            // No conference list: the message is netmail.
            ASSERT_EQ(count(), 1u);
            EXPECT_EQ(stored->stored[0].area, "*NETMAIL*");
        }
    }
}

TEST_F(QwkReader, AMessageThatNoAreaTakesIsLogged) {
    put_control(control_dat({{3, "NOT.CARRIED"}}));
    QwkMessageSpec m;
    m.conference = 3;
    m.from = "Far Away";
    toss(QwkBuilder().add(m).messages_dat());
    EXPECT_EQ(count(), 0u);
    // 256 is where the text starts, behind title and header block; the message's header is at 128.
    EXPECT_NE(log().find("No area took the QWK message at 256 (NOT.CARRIED), from Far Away"),
              std::string::npos)
        << log();
}

// The scan's handling of messages.dat around the reader.
class QwkScan : public QwkReader {
protected:
    void put_messages(const std::string& bytes) {
        ASSERT_TRUE(fs_write(platform::join_path(ctx->settings.qwkdir, "messages.dat"), bytes));
    }
    // Names come in the order of find_files, which the expected lists below follow.
    std::vector<std::string> qwk_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs().find_files(ctx->settings.qwkdir, "*.*")) names.push_back(e.name);
        return names;
    }
};

TEST_F(QwkScan, MessagesDatIsTossedOnceAndDeleted) {
    // A directory of its own, so the listing shows just what this test put there. The control.dat
    // from SetUp stays in the old one and has to be written again.
    ctx->settings.qwkdir = path("qwk");
    fs().make_directories(ctx->settings.qwkdir);
    put_control(control_dat({{0, "MAIN"}}));
    put_messages(QwkBuilder().add({}).add({}).messages_dat());
    inbound_scan(*ctx);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(qwk_files(), std::vector<std::string>{"control.dat"});
    EXPECT_NE(log().find("Imported 2 msgs to MAIN"), std::string::npos);
    inbound_scan(*ctx);
    EXPECT_EQ(count(), 2u) << "a second run finds nothing more";
}

TEST_F(QwkScan, WhatIsLeftOrDamagedStays) {
    struct Case {
        const char* what;
        bool no_delete;
        bool control;
        std::string messages;
        std::vector<std::string> files;
    };
    QwkMessageSpec lies;
    // Promises 99 blocks where the file has far fewer, so the message runs past the end.
    lies.blocks_field = "99";
    const Case cases[] = {
        {"no_delete", true, true, QwkBuilder().add({}).messages_dat(), {"control.dat", "messages.dat"}},
        {"no control.dat", false, false, QwkBuilder().add({}).messages_dat(), {"messages.dat"}},
        {"a block count past the end", false, true, QwkBuilder().add({}).add(lies).messages_dat(),
         {"control.dat", "messages.gkt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left; otherwise its control.dat would still be there for the
        // case that must have none.
        for (const std::string& f : qwk_files()) fs().delete_file(platform::join_path(ctx->settings.qwkdir, f));
        ctx->settings.flags.no_delete = c.no_delete;
        if (c.control) put_control(control_dat({{0, "MAIN"}}));
        put_messages(c.messages);
        inbound_scan(*ctx);
        // no_delete and a missing control.dat both keep the file under its own name, while damage
        // renames it to messages.gkt.
        EXPECT_EQ(qwk_files(), c.files);
    }
}

}  // namespace
}  // namespace qir
