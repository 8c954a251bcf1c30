// The news batch reader: articles cut from the batch, header lines kept as "\x01RFC-"
// kludges, the fields taken from the headers, cross-posts, long bodies in parts, damaged
// batches, and going on from where a stopped run left the batch.
#include "tosser/import/news_batch_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/packet_format.h"
#include "tests/test_support/export_fixture.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/import/type2_reader.h"

namespace qir {
namespace {

using ftn::FtnAddress;
using namespace std::string_literals;

// Keeps the kinds of damage in the order reported and ignores the position passed with them. The
// list grows until a test clears it.
struct RecordingReporter : DamageReporter {
    void damage(RunContext&, Damage what, std::uint32_t) override { found.push_back(what); }
    std::vector<Damage> found;
};

// One article with the separator line that counts its bytes.
std::string counted(const std::string& article) {
    // The number counts the article alone, without the separator line: "Newsgroups: comp.a\n\nA\n"
    // gives "#! rnews 22\n" in front of it.
    return "#! rnews " + std::to_string(article.size()) + "\n" + article;
}

// The text the reader makes of header lines: each one a kludge.
std::string kludges(const std::vector<std::string>& lines) {
    // A continuation line becomes a kludge of its own with its leading tab kept: "\tcontinued"
    // turns into "\x01RFC-\tcontinued\r".
    std::string s;
    for (const std::string& l : lines) s += "\x01RFC-" + l + "\r";
    return s;
}

class NewsBatchReader : public ftn_test::TosserTest {
protected:
    NewsBatchReader() : TosserTest(ftn_test::Disk::memory) {}
    void SetUp() override {
        TosserTest::SetUp();
        // The tag and the news group of an area are the same here, so tags() can be compared
        // directly with the Newsgroups line. BAD_MAIL is among them to show where an article goes
        // whose Newsgroups line names no group.
        for (const char* group : {"comp.a", "comp.b", "comp.c", "BAD_MAIL"})
            add_area(group, area_type::kXbbs, "", nullptr, area_flag::kNews, group);
        stored = &record();
    }
    // Does not clear what earlier tosses stored, so a test that tosses in a loop clears stored
    // itself.
    void toss(const std::string& bytes) {
        with_inbound_file(bytes, [&] { return read_news_batch(*ctx, reporter); }, "t.bag");
    }
    // at() throws when too few messages were stored, which fails the test instead of reading past
    // the end. The reference holds until stored is cleared or grows.
    const CurrentMessage& msg(std::size_t i) const { return stored->stored.at(i).message; }
    std::size_t count() const { return stored->stored.size(); }
    std::vector<std::string> tags() const {
        std::vector<std::string> t;
        for (const auto& s : stored->stored) t.push_back(s.message.area_tag);
        return t;
    }

    ftn_test::RecordingDriver* stored = nullptr;
    RecordingReporter reporter;
};

TEST_F(NewsBatchReader, EveryArticleIsOneMessageWithItsHeaderLinesAsKludges) {
    const std::string first =
        "Path: news.example!not-for-mail\n"
        "From: Ann Example <ann@example.org>\n"
        "Newsgroups: comp.a\n"
        "Subject: First\n"
        "Lines: 2\n"
        "References: <a@b>\n"
        "\tcontinued <c@d>\n"
        "\n"
        "Line one\n"
        "Line two\n";
    const std::string second = "Newsgroups: comp.b\nSubject: Second\nlines: 1\n\nBody\n";
    // "Lines: 2", and "lines: 1" in the second article, are missing from the expected kludges:
    // that header is dropped whatever its case, while the others keep their order.
    const std::string want_first =
        kludges({"Path: news.example!not-for-mail", "From: Ann Example <ann@example.org>",
                 "Newsgroups: comp.a", "Subject: First", "References: <a@b>", "\tcontinued <c@d>"}) +
        "Line one\rLine two\r";
    const std::string want_second = kludges({"Newsgroups: comp.b", "Subject: Second"}) + "Body\r";
    // Stepping by 2 passes both the \r just put in and its \n; a smaller step would find the same
    // \n again without end.
    auto crlf = [](std::string s) {
        for (std::size_t at = 0; (at = s.find('\n', at)) != std::string::npos; at += 2) s.insert(at, "\r");
        return s;
    };
    // All four batches must give the same two messages. In the second one the count of 1 does not
    // cut the article to a single byte, and in the third the extra LF between the articles becomes
    // part of neither.
    const struct {
        const char* what;
        std::string batch;
    } cases[] = {
        {"counted, LF", counted(first) + counted(second)},
        {"not counted", "#! rnews\n" + first + "#! rnews 1\n" + second},
        {"an LF before each separator", counted(first) + "\n" + counted(second)},
        {"CR LF line ends", crlf("#! rnews\n" + first + "#! rnews\n" + second)},
    };
    for (const auto& c : cases) {
        stored->stored.clear();
        toss(c.batch);
        ASSERT_EQ(count(), 2u) << c.what;
        EXPECT_EQ(msg(0).text, want_first) << c.what;
        // The length takes in the kludges as well as the body.
        EXPECT_EQ(msg(0).header.text_length, want_first.size()) << c.what;
        EXPECT_EQ(msg(0).subject, "First") << c.what;
        EXPECT_EQ(msg(1).text, want_second) << c.what;
        EXPECT_EQ(tags(), (std::vector<std::string>{"comp.a", "comp.b"})) << c.what;
    }
    // The reporter is not cleared between the cases, so this one check covers all of them.
    EXPECT_TRUE(reporter.found.empty());
}

TEST_F(NewsBatchReader, ACrossPostGoesToItsGroupsFromTheLastToTheFirst) {
    // The blank after the second comma is not part of the group name.
    toss(counted("Newsgroups: comp.a,comp.b, comp.c\nSubject: x\n\nBody\n"));
    EXPECT_EQ(tags(), (std::vector<std::string>{"comp.c", "comp.b", "comp.a"}));
    for (std::size_t i = 0; i < count(); ++i) EXPECT_EQ(msg(i).text, msg(0).text);
}

TEST_F(NewsBatchReader, TheFieldsOfTheMessageComeFromItsHeaders) {
    struct Case {
        const char* header;
        // A pointer to member lets one loop check the sender, the addressee and the subject.
        std::string CurrentMessage::*field;
        std::string want;
    };
    // A name in parentheses at the end replaces the address. For From a single letter is not
    // enough, so "(A)" leaves the whole value, but for To "(B)" gives "B". Parentheses in the
    // wrong order leave the value alone. The subject is cut at 72 characters: seven groups of ten
    // and "12". Header names match in any case, and the blank after the colon may be missing.
    const Case cases[] = {
        {"From: ann@example.org (Ann Example)", &CurrentMessage::from_name, "Ann Example"},
        {"From: ann@example.org", &CurrentMessage::from_name, "ann@example.org"},
        {"From: ann@example.org (A)", &CurrentMessage::from_name, "ann@example.org (A)"},
        {"from:ann@example.org", &CurrentMessage::from_name, "ann@example.org"},
        {"To: bob@example.org (Bob)", &CurrentMessage::to_name, "Bob"},
        {"To: bob@example.org (B)", &CurrentMessage::to_name, "B"},
        {"To: a) b (c", &CurrentMessage::to_name, "a) b (c"},
        {"Subject: 123456789 123456789 123456789 123456789 123456789 123456789 123456789 123456789",
         &CurrentMessage::subject, "123456789 123456789 123456789 123456789 123456789 123456789 123456789 12"},
        {"Subject:no blank", &CurrentMessage::subject, "no blank"},
    };
    for (const Case& c : cases) {
        stored->stored.clear();
        toss(counted(std::string(c.header) + "\nNewsgroups: comp.a\n\nBody\n"));
        ASSERT_EQ(count(), 1u) << c.header;
        EXPECT_EQ(msg(0).*c.field, c.want) << c.header;
    }
    stored->stored.clear();
    // Without a To header the message goes to "All", and without a Path header both addresses are
    // the same one, 2:250/1.0.
    toss(counted("Newsgroups: comp.a\n\nBody\n"));
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).to_name, "All");
    EXPECT_EQ(msg(0).header.hdr_to, "All");
    EXPECT_EQ(msg(0).header.attributes, 0x0100);
    EXPECT_EQ(orig_address(msg(0).header), (FtnAddress{2, 250, 1, 0}));
    EXPECT_EQ(dest_address(msg(0).header), (FtnAddress{2, 250, 1, 0}));
    EXPECT_TRUE(msg(0).no_bad_copy);

    stored->stored.clear();
    const std::string long_name(50, 'n');
    toss(counted("From: " + long_name + "\nNewsgroups: comp.a\n\nBody\n"));
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).from_name, long_name);
    // Only the copy in the header is cut, to 35 characters; from_name keeps all 50.
    EXPECT_EQ(msg(0).header.hdr_from, long_name.substr(0, 35));
}

TEST_F(NewsBatchReader, TheDateHeaderBecomesTheFtsDateText) {
    // Worked out once before the tosses, which holds because the clock of the fixture does not run
    // by itself.
    const std::string now = fts_date_text(ctx->clock.local(ctx->clock.now()));
    // A weekday up to its comma is skipped, the month matches in any case, and the year is written
    // with two digits whether it came with two or four. Missing seconds become 00, and the zone
    // does not shift the time: "09:15 +0100" stays 09:15:00. A day of 333 becomes 333 - 256 = 77.
    // A date that breaks off early, such as "1 x", gives the time of the toss.
    const struct {
        const char* date;
        std::string want;
    } cases[] = {
        {"Fri, 3 Mar 1995 09:15:42 GMT", "03 Mar 95  09:15:42"},
        {"3 mAR 1995 09:15:42", "03 Mar 95  09:15:42"},
        {"Fri, 03 Mar 95 09:15 +0100", "03 Mar 95  09:15:00"},
        {"Wed, 23 Dec 2026 9:05", "23 Dec 26  09:05:00"},
        // No blank among the first characters: the toss's own time.
        {"Friday, 3 March 1995", now},
        {"19950303", now},
        {"", now},
        // Each number is kept modulo 256, as the fields were bytes.
        {"Fri, 333 Mar 1995 09:15:42", "77 Mar 95  09:15:42"},
        {"1 x", now},
        {"a, b", now},
    };
    for (const auto& c : cases) {
        stored->stored.clear();
        toss(counted("Date: " + std::string(c.date) + "\nNewsgroups: comp.a\n\nBody\n"));
        ASSERT_EQ(count(), 1u) << c.date;
        EXPECT_EQ(msg(0).header.date_text, c.want) << c.date;
    }
}

TEST_F(NewsBatchReader, ALongBodyGoesInPartsThatEachCarryAllTheHeaderKludges) {
    // The header comes to 15 lines and 538 characters, and five more per line for "\x01RFC-" make
    // 613. That leaves about 3387 of 4000 for the body in each part, so the 10020 characters of
    // body need three parts.
    ctx->settings.breaklen = 4000;
    std::string header;
    for (int i = 0; header.size() < 480; ++i)
        header += "X-Header-" + std::to_string(i) + ": some value for the header\n";
    header += "Newsgroups: comp.a, comp.b\nSubject: Long\n";
    std::string body;
    std::vector<std::string> lines;
    for (int i = 0; body.size() < 10000; ++i) {
        // The number makes each line different, so a lost, repeated or swapped line shows when the
        // parts are joined. Filled up to 59 characters, a line takes 60 with its end.
        std::string l = "Line " + std::to_string(i) + " ";
        l += std::string(59 - l.size(), '.');
        lines.push_back(l);
        body += l + "\n";
    }
    toss(counted(header + "\n" + body));
    ASSERT_EQ(count(), 6u) << "three parts, each to both groups";
    std::string head;
    // Builds the expected kludges from the header text itself, one per line, moving past the LF
    // each time.
    for (std::size_t at = 0, nl; (nl = header.find('\n', at)) != std::string::npos; at = nl + 1)
        head += "\x01RFC-" + header.substr(at, nl - at) + "\r";
    std::string joined;
    for (std::size_t part = 0; part < 3; ++part) {
        // Both copies of a part are stored before the next part begins, the last group first:
        // messages 0 and 1 are part one for comp.b and comp.a, 2 and 3 are part two.
        const CurrentMessage& b = msg(2 * part);
        const CurrentMessage& a = msg(2 * part + 1);
        EXPECT_EQ(tags()[2 * part], "comp.b");
        EXPECT_EQ(tags()[2 * part + 1], "comp.a");
        EXPECT_EQ(a.text, b.text);
        ASSERT_EQ(a.text.compare(0, head.size(), head), 0) << "part " << part;
        // Parts are cut between lines, so one may pass the break length, but by no more than about
        // one body line.
        EXPECT_LE(a.text.size(), 4000u + 61u) << "part " << part;
        // The mark goes on the subject field alone; the Subject kludge in the text is the same in
        // all parts, as the comparison with head shows.
        EXPECT_EQ(a.subject, part == 0 ? "Long" : "Long[cont]");
        joined += a.text.substr(head.size());
    }
    std::string want;
    for (const std::string& l : lines) want += l + "\r";
    EXPECT_EQ(joined, want) << "no line lost or repeated";
}

TEST_F(NewsBatchReader, AHeaderLongerThanHalfTheBreakLengthLeavesHalfOfItToTheBody) {
    // The header alone is longer than this, so taking it from the break length would leave the
    // body no room. The body gets half instead, 500 characters, which is ten lines of 50 a part
    // and six parts for 3000.
    ctx->settings.breaklen = 1000;
    std::string header = "Newsgroups: comp.a\n";
    while (header.size() < 1500) header += "X-Filler: " + std::string(60, 'f') + "\n";
    std::string body;
    for (int i = 0; i < 60; ++i) body += std::string(49, char('a' + i % 26)) + "\n";
    toss(counted(header + "\n" + body));
    // The first body line is 49 times "a", which occurs nowhere in the header, so its position is
    // the length of the kludges. The later parts are cut at this same length and must still join
    // up to the body.
    const std::size_t kludge_size = msg(0).text.find(std::string(49, 'a'));
    ASSERT_EQ(count(), 6u) << "3000 characters of body in parts of at least 500";
    std::string joined;
    for (std::size_t i = 0; i < count(); ++i) {
        const std::string part_body = msg(i).text.substr(kludge_size);
        // The last part takes what is left, so its size is not fixed by the rule.
        if (i + 1 < count()) {
            EXPECT_EQ(part_body.size(), 500u) << i;
        }
        joined += part_body;
    }
    std::string want = body;
    std::replace(want.begin(), want.end(), '\n', '\r');
    EXPECT_EQ(joined, want);
}

TEST_F(NewsBatchReader, APathHeaderNamingATranslationRecordGivesTheOrigin) {
    TranslationRecord t;
    // Matched without regard to case against the first name in the Path line, which ends at "!",
    // at "," or at the end of the line. A later name does not count, as the fourth case shows.
    t.name = "gate.example";
    qir::LinkRecord l;
    l.address = {2, 250, 99, 3};
    l.domain = "fidonet";
    t.links.push_back(find_or_add_link(ctx->tables, l));
    // push_back copies the record, so its links have to be filled in before.
    ctx->tables.translations.push_back(t);
    const struct {
        const char* path;
        FtnAddress orig;
        bool translated;
    } cases[] = {
        {"GATE.example!news.example!not-for-mail", {2, 250, 99, 3}, true},
        {"gate.example,news.example", {2, 250, 99, 3}, true},
        {"gate.example", {2, 250, 99, 3}, true},
        {"news.example!gate.example", {2, 250, 1, 0}, false},
        {"", {2, 250, 1, 0}, false},
    };
    for (const auto& c : cases) {
        stored->stored.clear();
        toss(counted("Path: " + std::string(c.path) + "\nNewsgroups: comp.a\n\nBody\n"));
        ASSERT_EQ(count(), 1u) << c.path;
        const CurrentMessage& m = msg(0);
        EXPECT_EQ(orig_address(m.header), c.orig) << c.path;
        // An article whose origin is known from a record may be copied to bad mail; one that has
        // just the default origin may not.
        EXPECT_EQ(m.no_bad_copy, !c.translated) << c.path;
        // The packet header gets an origin and a domain from the record alone. Without one it
        // stays empty, although the message header still carries 2:250/1.0.
        const ftn::FtnAddress header_orig = ftn::packet_origin(m.packet_header, ftn::pkt::kType22);
        EXPECT_EQ(header_orig, c.translated ? c.orig : FtnAddress{}) << c.path;
        EXPECT_EQ(ftn::packet_orig_domain(m.packet_header), c.translated ? "fidonet" : "") << c.path;
    }
}

TEST_F(NewsBatchReader, InternotscannedLeavesTheArticlesToBeScanned) {
    for (bool internotscanned : {false, true}) {
        stored->stored.clear();
        ctx->settings.flags.internotscanned = internotscanned;
        toss(counted("Newsgroups: comp.a\n\nBody\n"));
        ASSERT_EQ(count(), 1u);
        // The whole field is compared, so a stray extra flag would fail the test as well.
        EXPECT_EQ(msg(0).header.kind_flags, internotscanned ? 0x0004 : 0x0840);
    }
}

TEST_F(NewsBatchReader, DamagedBatchesAreReadAsFarAsTheyHold) {
    std::string many_groups = "Newsgroups: ";
    // 45 groups against a table of 40: the first 40 are used and the rest are dropped with a
    // single report.
    for (int i = 0; i < 45; ++i) many_groups += (i ? "," : "") + std::string("comp.a");
    // A name this long is left out with a report, while the groups before and after it still get
    // their copies.
    const std::string long_group(120, 'g');
    const std::string long_header = "X-Long: " + std::string(10000, 'h');
    // 36 groups of 30 characters: a Newsgroups line past the body's line buffer.
    std::string long_newsgroups = "Newsgroups: ";
    std::vector<std::string> thirty_six;
    for (int i = 0; i < 36; ++i) {
        // 5 + 23 + 2 = 30 characters. The numbers run from 10 to 45, so they stay two digits wide
        // and keep the names apart once the letters start again after 26.
        const std::string g = "comp." + std::string(23, char('a' + i % 26)) + std::to_string(10 + i);
        long_newsgroups += (i ? "," : "") + g;
        // Put in front because copies go from the last group to the first.
        thirty_six.insert(thirty_six.begin(), g);
        add_area(g, area_type::kXbbs, "", nullptr, area_flag::kNews, g);
    }
    // Longer than two buffers of 1024, so it is stored as lines of 1024, 1024 and 452 characters.
    const std::string long_line(2500, 'b');
    struct Case {
        const char* what;
        std::string batch;
        std::vector<std::string> tags;
        std::vector<Damage> damage;
        std::string body;  // of the first message, after its kludges; "" not checked
    };
    // An article that ends inside its header, or has no Newsgroups line, is dropped without a
    // report and reading goes on with the next one. An empty Newsgroups line sends it to BAD_MAIL
    // instead. Inside a counted article a separator line is plain body text. A count that is
    // missing, not a number or too large for the file does not lose the article. A NUL ends its
    // line, so "ab\0cd" gives "ab", and a line of exactly 1024 characters adds no empty line after
    // it.
    const std::vector<Case> cases = {
        {"a separator without a number", "#! rnews\nNewsgroups: comp.a\n\nBody\n", {"comp.a"}, {}, "Body\r"},
        {"a separator with a number that is not one", "#! rnews 12x\nNewsgroups: comp.a\n\nBody\n",
         {"comp.a"}, {}, "Body\r"},
        {"a count beyond the end of the file", "#! rnews 9999\nNewsgroups: comp.a\n\nBody\n", {"comp.a"}, {},
         "Body\r"},
        {"no separator at all", "Newsgroups: comp.a\n\nBody\n", {"comp.a"}, {}, "Body\r"},
        {"a header longer than a header line is kept",
         counted(long_header + "\nNewsgroups: comp.b\n\nBody\n"), {"comp.b"}, {Damage::long_header_line}, "Body\r"},
        {"a Newsgroups line longer than a body line", counted(long_newsgroups + "\n\nBody\n"), thirty_six, {},
         "Body\r"},
        {"more groups than the table holds", counted(many_groups + "\n\nBody\n"),
         std::vector<std::string>(40, "comp.a"), {Damage::too_many_groups}, ""},
        {"a group name too long", counted("Newsgroups: comp.a," + long_group + ",comp.b\n\nBody\n"),
         {"comp.b", "comp.a"}, {Damage::long_group_name}, ""},
        {"a Path without a !", counted("Path: justonehost\nNewsgroups: comp.a\n\nBody\n"), {"comp.a"}, {}, ""},
        {"Newsgroups without a group", counted("Newsgroups: \n\nBody\n"), {"BAD_MAIL"}, {}, ""},
        {"Newsgroups of commas alone", counted("Newsgroups: ,\n\nBody\n"), {"BAD_MAIL"}, {}, ""},
        {"blanks after a group", counted("Newsgroups: comp.a \t\n\nBody\n"), {"comp.a"}, {}, ""},
        {"no Newsgroups header", counted("Subject: lost\n\nBody\n") + counted("Newsgroups: comp.b\n\nB\n"),
         {"comp.b"}, {}, "B\r"},
        {"the file ends inside a header", counted("Newsgroups: comp.a\n\nBody\n") + "#! rnews\nNewsgroups: comp.b\n",
         {"comp.a"}, {}, "Body\r"},
        {"a counted article that ends inside its header",
         counted("Newsgroups: comp.a\n") + counted("Newsgroups: comp.b\n\nB\n"), {"comp.b"}, {}, "B\r"},
        {"a separator line inside a counted body",
         counted("Newsgroups: comp.a\n\nquoted:\n#! rnews 42\nNewsgroups: comp.b\n\nend\n"), {"comp.a"}, {},
         "quoted:\r#! rnews 42\rNewsgroups: comp.b\r\rend\r"},
        {"a last line without its line end", "#! rnews\nNewsgroups: comp.a\n\nBody\nlast", {"comp.a"}, {},
         "Body\rlast\r"},
        {"a NUL in a line", counted("Newsgroups: comp.a\n\nab\0cd\nef\n"s), {"comp.a"}, {},
         "ab\ref\r"},
        {"a body line longer than the line buffer", counted("Newsgroups: comp.a\n\n" + long_line + "\nnext\n"),
         {"comp.a"}, {},
         long_line.substr(0, 1024) + "\r" + long_line.substr(1024, 1024) + "\r" + long_line.substr(2048) +
             "\rnext\r"},
        {"a line of exactly the buffer", counted("Newsgroups: comp.a\n\n" + long_line.substr(0, 1024) + "\nn\n"),
         {"comp.a"}, {}, long_line.substr(0, 1024) + "\rn\r"},
        {"an empty file", "", {}, {}, ""},
        {"a separator alone", "#! rnews 0\n", {}, {}, ""},
    };
    for (const Case& c : cases) {
        stored->stored.clear();
        // Damage is compared case by case, so reports of the case before must go.
        reporter.found.clear();
        toss(c.batch);
        EXPECT_EQ(tags(), c.tags) << c.what;
        EXPECT_EQ(reporter.found, c.damage) << c.what;
        // With nothing stored msg(0) would throw and end the whole loop, hiding the cases after
        // this one.
        if (!c.body.empty() && count() > 0) {
            const std::string& text = msg(0).text;
            // The body starts after the \r of the last kludge. This works because no body in the
            // table contains "\x01RFC-" itself.
            const std::size_t body_at = text.rfind("\x01RFC-");
            const std::size_t after = text.find('\r', body_at) + 1;
            EXPECT_EQ(text.substr(after), c.body) << c.what;
        }
    }
    // The long header line is kept as its first 8192 characters.
    stored->stored.clear();
    toss(counted(long_header + "\nNewsgroups: comp.a\n\nBody\n"));
    ASSERT_EQ(count(), 1u);
    // Five characters of prefix, the 8192 that are kept, and the \r.
    EXPECT_EQ(msg(0).text.substr(0, 5 + 8192 + 1), "\x01RFC-" + long_header.substr(0, 8192) + "\r");
}

TEST_F(NewsBatchReader, ARunThatStoppedGoesOnAtTheFirstArticleNotFinished) {
    const std::string a = counted("Newsgroups: comp.a\n\nA\n");
    const std::string b = counted("Newsgroups: comp.b\n\nB\n");
    const std::string c = "#! rnews\nNewsgroups: comp.c\n\nC\n";
    // A byte offset into the batch that falls on the start of a separator line. The first article
    // takes 12 + 22 = 34 bytes, so reading starts at 34 with the second.
    ctx->current.resume_at = std::uint32_t(a.size());
    toss(a + b + c);
    EXPECT_EQ(tags(), (std::vector<std::string>{"comp.b", "comp.c"}));
    // Set anew for the second toss: 34 + 34 = 68, where the uncounted third article begins.
    ctx->current.resume_at = std::uint32_t(a.size() + b.size());
    stored->stored.clear();
    toss(a + b + c);
    EXPECT_EQ(tags(), (std::vector<std::string>{"comp.c"}));
}

class NewsBadMail : public ftn_test::ExportTest {
protected:
    NewsBadMail() : ExportTest(ftn_test::Disk::memory) {}
};

TEST_F(NewsBadMail, AnArticleNoAreaTakesIsFiledAsAPacketThatTossesAgain) {
    // From a system of a translation record the article may go to bad mail; it is copied
    // as a packed message made from the record.
    TranslationRecord t;
    t.name = "gate.example";
    // Without this record the article would have no known origin, and no copy of it would be made.
    t.links.push_back(&link({2, 250, 99, 0}));
    ctx->tables.translations.push_back(t);
    with_inbound_file(counted("Path: gate.example!x\nNewsgroups: no.such.group\nSubject: Lost\n"
                              "From: ann@example.org (Ann)\n\nBody line\n"),
                      [&] { return read_news_batch(*ctx); }, "t.bag");
    // The packet made for the article, read back whole to serve as the input of the second toss.
    const std::string bad = fs_read(path("bad/00000000.bkt"));
    ASSERT_FALSE(bad.empty()) << log();

    // The area is added after the first read; had it been there before, the article would have
    // been stored and no bad packet written.
    add_area("no.such.group", area_type::kXbbs, "", nullptr, area_flag::kNews, "no.such.group");
    // Taken after the news batch was read, so it holds what the second toss stores.
    ftn_test::RecordingDriver& again = record();
    with_inbound_file(bad, [&] { return read_type2_packet(*ctx); }, "again.pkt");
    ASSERT_EQ(again.stored.size(), 1u) << log();
    const CurrentMessage& m = again.stored[0].message;
    EXPECT_EQ(m.area_tag, "no.such.group");
    EXPECT_EQ(m.subject, "Lost");
    EXPECT_EQ(m.from_name, "Ann");
    EXPECT_EQ(orig_address(m.header), (FtnAddress{2, 250, 99, 0}));
    // The kludges come back in the order of the article's headers, so nothing of the text is lost
    // on the way through the packet.
    EXPECT_EQ(m.text, "\x01RFC-Path: gate.example!x\r\x01RFC-Newsgroups: no.such.group\r\x01RFC-Subject: Lost\r"
                      "\x01RFC-From: ann@example.org (Ann)\rBody line\r");
}

}  // namespace
}  // namespace qir
