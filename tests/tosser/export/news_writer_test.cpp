// The news writer: articles counted exactly and nothing between them, headers from the
// kludges and made from the fields, Message-IDs, news names, and the reader taking back
// what the writer wrote.
#include "tosser/export/news_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support/export_fixture.h"
#include "tosser/core/text_format.h"
#include "tosser/import/news_batch_reader.h"

namespace qir {
namespace {

using ftn::FtnAddress;
namespace lt = link_type;

// write(), batch() and only_article() all name this link with the news link type, so they reach
// one and the same batch file.
const FtnAddress kNewsLink{2, 250, 99, 0};
// Our address 2:250/1@fidonet, as the fixture's.
const std::string kOurName = "f1.n250.z2.fidonet.org";

// The empty line between headers and body is in neither: separator, LF, headers, LF and body,
// joined in that order, give back the bytes of the batch.
struct Article {
    std::string separator;  // without its LF
    std::string headers;    // each line with its LF
    std::string body;
};

// Cuts a batch by the counts of its separator lines; a count that does not end at the
// next separator line or the end of the file fails the test.
std::vector<Article> split_batch(const std::string& batch) {
    std::vector<Article> out;
    std::size_t at = 0;
    while (at < batch.size()) {
        const std::size_t nl = batch.find('\n', at);
        // The marker with its blank is nine characters, which is why the count is read from offset
        // 9 below. A stray byte after an article is caught here too, since `at` then does not
        // stand on a marker.
        if (nl == std::string::npos || batch.compare(at, 9, "#! rnews ") != 0) {
            ADD_FAILURE() << "no separator line at " << at;
            break;
        }
        Article a;
        a.separator = batch.substr(at, nl - at);
        const std::size_t length = std::stoul(a.separator.substr(9));
        // The count begins after the separator's LF. "#! rnews 5" and its LF take 11 bytes, so an
        // article at 0 starts at 11 and the next separator must stand at 16.
        const std::size_t start = nl + 1;
        if (start + length > batch.size()) {
            ADD_FAILURE() << "the count runs past the end: " << a.separator;
            break;
        }
        const std::string article = batch.substr(start, length);
        EXPECT_EQ(article.back(), '\n') << "the article ends with its line end";
        // The first empty line ends the headers; later ones belong to the body. In "A: 1\n\nB\n"
        // `blank` is 4, so the headers are "A: 1\n" and the body, from 6, is "B\n".
        const std::size_t blank = article.find("\n\n");
        EXPECT_NE(blank, std::string::npos);
        a.headers = article.substr(0, blank + 1);
        a.body = article.substr(blank + 2);
        out.push_back(a);
        at = start + length;
    }
    return out;
}

// A test puts a message in hand with message(), changes fields of ctx->current if it needs to,
// then calls write(), which adds one article to the batch. batch() closes the writer and returns
// the whole file for split_batch(). Field changes come after message(), because they are meant for
// the message now in hand.
class NewsWriter : public ftn_test::ExportTest {
protected:
    NewsWriter() : ExportTest(ftn_test::Disk::memory) {}
    void SetUp() override {
        ExportTest::SetUp();
        // Three areas for the Newsgroups header: a news area whose alternate name equals its tag,
        // an area with neither news flag nor alternate name, and a news area whose alternate name
        // differs from its tag in case.
        add_area("news.test", area_type::kXbbs, "", nullptr, area_flag::kNews, "news.test");
        add_area("FIDO.TEST", area_type::kXbbs, "", nullptr, 0, "");
        add_area("FIDO.NEWS", area_type::kXbbs, "", nullptr, area_flag::kNews, "fido.news");
    }
    // Writes the message in hand for the news link, as the forwarders and the export do.
    void write(const std::string& area_tag = "news.test") {
        // The area is set in the message in hand and also passed to write_message(), so both name
        // the same one.
        ctx->current.current_area = &area(area_tag);
        writer->open_packet(*ctx, link(kNewsLink, lt::kNews));
        writer->write_message(*ctx, ctx->current.current_area);
    }
    std::string batch() {
        // The writer may still hold articles in memory, so it is closed before the file is read.
        writer->close(*ctx);
        return fs_read(packet_path(kNewsLink, lt::kNews));
    }
    // Writes the message in hand into an empty batch: the one article there.
    Article only_article() {
        // Closing comes before deleting, so that nothing held from an earlier case can be written
        // into the new batch. Without the delete, the article would be appended to the old ones
        // and the count below would not be 1.
        writer->close(*ctx);
        fs().delete_file(packet_path(kNewsLink, lt::kNews));
        write();
        const std::vector<Article> a = split_batch(batch());
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The empty
        // Article returned below then fails the caller's own checks instead of front() being
        // called on an empty vector.
        EXPECT_EQ(a.size(), 1u);
        return a.empty() ? Article{} : a.front();
    }
};

TEST_F(NewsWriter, EveryArticleIsCountedExactlyAndEndsWithItsLineEnd) {
    // The texts differ in how they end and in what is left once the kludges are taken out: CR, CR
    // LF, no line end, no text, or a kludge without its CR. Each must still give an article of its
    // own.
    const std::vector<std::string> texts = {
        "Plain text\rof two lines\r",
        "\x01MSGID: 2:250/2 12345678\r\x01PID: Hand 1.0\rText\r\x01Via 2:250/2 Hand\r",
        "\x01RFC-Path: a!b\r\x01RFC-Subject: s\r\x01RFC-Lines: 9\rBody\r",
        "A last line without its CR",
        "",
        "\x01PID: only a kludge",
        "Crlf\r\nline ends\r\n",
    };
    for (const std::string& t : texts) {
        message("news.test", t);
        write();
    }
    const std::string b = batch();
    const std::vector<Article> articles = split_batch(b);
    ASSERT_EQ(articles.size(), texts.size());
    // Nothing stands between two articles: each separator begins just after the last.
    std::size_t separators = 0;
    // Counts the markers by plain search, without using the counts in them. This works because
    // none of the texts contains the marker itself.
    for (std::size_t at = 0; (at = b.find("#! rnews ", at)) != std::string::npos; at += 9) ++separators;
    EXPECT_EQ(separators, texts.size());
    EXPECT_EQ(articles[0].body, "Plain text\nof two lines\n");
    EXPECT_EQ(articles[3].body, "A last line without its CR\n");
    EXPECT_EQ(articles[4].body, "");
    EXPECT_EQ(articles[6].body, "Crlf\nline ends\n");
    // Lines is counted from the body written: two for the first text, and one for the third, whose
    // own RFC-Lines of 9 is dropped.
    EXPECT_NE(articles[0].headers.find("Lines: 2\n"), std::string::npos);
    EXPECT_NE(articles[2].headers.find("Lines: 1\n"), std::string::npos);
    EXPECT_EQ(articles[2].headers.find("Lines: 9"), std::string::npos);
}

TEST_F(NewsWriter, AnArticleFromNewsGoesOutWithTheHeadersItCameWith) {
    message("news.test",
            "\x01RFC-Path: news.example!not-for-mail\r"
            "\x01RFC-From: Ann <ann@example.org>\r"
            "\x01RFC-Newsgroups: news.test\r"
            "\x01RFC-Subject: Hello\r"
            "\x01RFC-Date: Fri, 3 Mar 1995 09:15:42 GMT\r"
            "\x01RFC-Message-ID: <abc@example.org>\r"
            "\x01RFC-References: <x@example.org>\r"
            "\x01RFC-\t<y@example.org>\r"
            "\x01RFC-MIME-Version: 1.0\r"
            "Body one\rBody two\r");
    const Article a = only_article();
    // Comparing the whole block checks the order as well. Known headers only lose their RFC-
    // prefix, our name goes in front of the old Path, the continuation stays under References, and
    // MIME-Version gets an X-. As the other headers are all there already, Lines is the only one
    // made.
    EXPECT_EQ(a.headers,
              "Path: " + kOurName + ",news.example!not-for-mail\n"
              "From: Ann <ann@example.org>\n"
              "Newsgroups: news.test\n"
              "Subject: Hello\n"
              "Date: Fri, 3 Mar 1995 09:15:42 GMT\n"
              "Message-ID: <abc@example.org>\n"
              "References: <x@example.org>\n"
              "\t<y@example.org>\n"
              "X-MIME-Version: 1.0\n"
              "Lines: 2\n");
    EXPECT_EQ(a.body, "Body one\nBody two\n");
}

TEST_F(NewsWriter, AnFtnMessageGetsItsHeadersMadeFromItsFields) {
    message("news.test", "\x01MSGID: 2:250/2 1a2b3c4d\rHello\r");
    ctx->current.from_name = "Dee Sysop";
    ctx->current.subject = "Greetings";
    ctx->current.header.date_text = "23 Dec 26  09:15:00";
    const Article a = only_article();
    // From carries our host name with the sender's name in parentheses, while the Message-ID takes
    // its host from the address in the MSGID, 2:250/2. The MSGID leaves no X- header, and the
    // date's two blanks become one after the weekday.
    EXPECT_EQ(a.headers,
              "From: " + kOurName + " (Dee Sysop)\n"
              "Date: Wed, 23 Dec 26 09:15:00\n"
              "Newsgroups: news.test\n"
              "Subject: Greetings\n"
              "Message-ID: <1a2b3c4d@f2.n250.z2.fidonet.org>\n"
              "Path: " + kOurName + "\n"
              "Lines: 1\n");
}

TEST_F(NewsWriter, KludgesBecomeHeadersANewsServerTakes) {
    // Some literals are split after \x01 because a hex escape takes in all hex digits that follow:
    // unsplit, the F of FMPT would become part of the character's number. In the dropped case the
    // continuation goes together with the Lines header it follows.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> headers;  // those before the made ones
    } cases[] = {
        {"an FTN kludge with a colon", "\x01PID: Hand 1.0\r", {"X-PID: Hand 1.0"}},
        {"FTN kludges without one", "\x01INTL 2:250/10 1:234/5\r\x01" "FMPT 3\r\x01Via 2:250/1 @2026 Hand\r\x01" "FLAGS DIR\r",
         {"X-INTL: 2:250/10 1:234/5", "X-FMPT: 3", "X-Via: 2:250/1 @2026 Hand", "X-FLAGS: DIR"}},
        {"a kludge whose name begins with a header's", "\x01TOPT 5\r", {"X-TOPT: 5"}},
        {"a colon without a blank", "\x01" "CHRS:LATIN-1 2\r", {"X-CHRS: LATIN-1 2"}},
        {"a known header", "\x01RFC-Followup-To: news.other\r", {"Followup-To: news.other"}},
        {"an X- header", "\x01RFC-X-Face: abc\r", {"X-Face: abc"}},
        {"FTN PATH lines, one Path header", "\x01PATH: 250/1 250/2\r\x01PATH: 250/3\r",
         {"Path: " + kOurName + ",250/1 250/2 250/3"}},
        {"dropped ones", "\x01MSGID: 2:250/2 1\r\x01RFC-Lines: 3\r\x01RFC-\tcontinued\r", {}},
        {"a line end inside a kludge", "\x01PID: a\nControl: cancel <x@y>\r",
         {"X-PID: a"}},
        {"control characters in a kludge", "\x01PID: a\x1b" "b\r", {"X-PID: a b"}},
        {"a name of odd characters", "\x01\x01\x90X: 1\r", {"X---X: 1"}},
        {"an empty kludge", "\x01\r", {}},
    };
    for (const auto& c : cases) {
        message("news.test", c.text + "Body\r");
        const Article a = only_article();
        std::string want;
        for (const std::string& h : c.headers) want += h + "\n";
        EXPECT_EQ(a.headers.substr(0, want.size()), want) << c.what;
        // None of the cases brings a From, so one is made and comes first among the made headers.
        // Its position shows that nothing else was written before it: "X-PID: Hand 1.0" with its
        // LF is 16 bytes, so From must be at 16, and at 0 where no header is wanted.
        const std::size_t made = a.headers.find("From: " + kOurName);
        EXPECT_EQ(made, want.size()) << c.what << "\n" << a.headers;
    }
    // The line end inside the kludge made no header of its own: what followed it is body.
    message("news.test", "\x01PID: a\nControl: cancel <x@y>\rBody\r");
    EXPECT_EQ(only_article().body, "Control: cancel <x@y>\nBody\n");
}

TEST_F(NewsWriter, MadeHeadersHoldNoLineEndsAndAlwaysASubject) {
    message("news.test", "Body\r");
    // A line end kept in the subject or the name would start a new header line, here one reading
    // "Control: cancel". Both LF and CR have to become blanks.
    ctx->current.subject = "Two\nlines";
    ctx->current.from_name = "Ann\rControl: cancel";
    write();
    message("news.test", "Body\r");
    ctx->current.subject = "";
    write();
    const std::vector<Article> a = split_batch(batch());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NE(a[0].headers.find("Subject: Two lines\n"), std::string::npos);
    EXPECT_NE(a[0].headers.find("From: " + kOurName + " (Ann Control: cancel)\n"), std::string::npos);
    EXPECT_NE(a[1].headers.find("Subject: (no subject)\n"), std::string::npos);
}

TEST_F(NewsWriter, MessageIdsComeFromTheMsgidOrTheRunsSerialNumber) {
    TranslationRecord t;
    t.name = "gate.example";
    t.links.push_back(&link({2, 250, 7, 0}, lt::kType22, "fidonet"));
    ctx->tables.translations.push_back(t);
    // The serial is padded to eight hex digits, so "ff" gives 000000ff. An address without a
    // domain counts as fidonet, 2:250/7 gets the name of the translation record above, and an ID
    // already in angle brackets is taken whole, without its serial. An empty `want` stands for an
    // ID made from the run's serial number.
    const struct {
        const char* msgid;
        std::string want;
    } cases[] = {
        {"2:250/1 1a2b3c4d", "<1a2b3c4d@f1.n250.z2.fidonet.org>"},
        {"2:250/1.5 1a2b3c4d", "<1a2b3c4d@p5.f1.n250.z2.fidonet.org>"},
        {"2:250/1@OtherNet 1", "<00000001@f1.n250.z2.othernet.org>"},
        {"fidonet#2:250/1.3 ff", "<000000ff@p3.f1.n250.z2.fidonet.org>"},
        {"2:250/7 abc", "<00000abc@gate.example>"},
        {"<id@gateway.example> 1234abcd", "<id@gateway.example>"},
        // No news host in these: made as for a message without a MSGID.
        {"example.org 1234abcd", ""},
        {"<id@> 1", ""},
        {"<a b@c> 1", ""},
        {"2:250/1@bad<domain 1", ""},
        {"", ""},
    };
    // Articles written so far. The run's number starts at kFixedNow and moves on by one per
    // article, even when the MSGID supplies the ID: the first case without a usable MSGID is the
    // seventh, so it gets kFixedNow + 6.
    unsigned n = 0;
    for (const auto& c : cases) {
        message("news.test", "\x01MSGID: " + std::string(c.msgid) + "\rBody\r");
        const Article a = only_article();
        const std::string want = c.want.empty()
                                     ? format_text("<%08lx@%s>", (unsigned long)(ftn_test::kFixedNow + n), kOurName.c_str())
                                     : c.want;
        EXPECT_NE(a.headers.find("Message-ID: " + want + "\n"), std::string::npos) << c.msgid << "\n" << a.headers;
        ++n;
    }
    // Without a MSGID: the serial number, one more for every article.
    writer->close(*ctx);
    // Two articles must stand in one batch here, so only_article() cannot be used. The number goes
    // on over the closed and deleted batch: after eleven cases these two get kFixedNow + 11 and +
    // 12, though the same message is written twice.
    fs().delete_file(packet_path(kNewsLink, lt::kNews));
    message("news.test", "Body\r");
    write();
    write();
    const std::vector<Article> a = split_batch(batch());
    ASSERT_EQ(a.size(), 2u);
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_NE(a[i].headers.find(format_text("Message-ID: <%08lx@%s>\n",
                                                (unsigned long)(ftn_test::kFixedNow + n + i), kOurName.c_str())),
                  std::string::npos);
    EXPECT_TRUE(is_valid_message_id("<a@b>"));
    EXPECT_FALSE(is_valid_message_id("<@b>"));
}

TEST_F(NewsWriter, NewsNamesComeFromTheTranslationRecordsOrTheAddress) {
    TranslationRecord t;
    t.name = "gate.example";
    t.links.push_back(&link({2, 250, 7, 3}, lt::kType22, "fidonet"));
    ctx->tables.translations.push_back(t);
    // The record holds point 3 of 2:250/7 in fidonet. The domain matches in any case, but the node
    // itself (point 0) and the same address in othernet do not match and get names built from
    // their numbers. A built name leaves out point 0 and lowers only the first letter of the
    // domain, so OtherNet becomes otherNet.
    const struct {
        FtnAddress a;
        const char* domain;
        const char* want;
    } cases[] = {
        {{2, 250, 7, 3}, "FidoNet", "gate.example"},
        {{2, 250, 7, 0}, "fidonet", "f7.n250.z2.fidonet.org"},
        {{2, 250, 7, 3}, "othernet", "p3.f7.n250.z2.othernet.org"},
        {{2, 250, 7, 3}, "OtherNet", "p3.f7.n250.z2.otherNet.org"},
        // No domain: a host name still.
        {{1, 2, 3, 0}, "", "f3.n2.z1.fidonet.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(news_name(*ctx, c.a, c.domain), c.want) << c.want;
}

TEST_F(NewsWriter, TheDateHeaderCarriesTheWeekdayOfTheRightCentury) {
    // The weekday shows which century was taken for the two-digit year: 23 Dec is a Wednesday in
    // 2026 but a Thursday in 1926. Years 26 and 28 are taken as 20xx, 80 and 94 as 19xx.
    const struct {
        const char* date;
        const char* want;
    } cases[] = {
        {"23 Dec 26  09:15:00", "Date: Wed, 23 Dec 26 09:15:00\n"},
        {"05 Jul 94  12:30:00", "Date: Tue, 05 Jul 94 12:30:00\n"},
        {"01 Jan 80  00:00:00", "Date: Tue, 01 Jan 80 00:00:00\n"},
        {"29 Feb 28  23:59:59", "Date: Tue, 29 Feb 28 23:59:59\n"},
    };
    for (const auto& c : cases) {
        message("news.test", "Body\r");
        ctx->current.header.date_text = c.date;
        EXPECT_NE(only_article().headers.find(c.want), std::string::npos) << c.date;
    }
}

TEST_F(NewsWriter, ANewsAreaNamesItsNewsgroupByItsAlternateName) {
    // Both articles go into one batch, in this order, so a[0] is the area with the alternate name
    // and a[1] the one that keeps its tag, capitals included.
    for (const char* tag : {"FIDO.NEWS", "FIDO.TEST"}) {
        message(tag, "Body\r");
        write(tag);
    }
    const std::vector<Article> a = split_batch(batch());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NE(a[0].headers.find("Newsgroups: fido.news\n"), std::string::npos);
    EXPECT_NE(a[1].headers.find("Newsgroups: FIDO.TEST\n"), std::string::npos);
}

TEST_F(NewsWriter, TheReaderTakesBackWhatTheWriterWrote) {
    message("news.test", "\x01MSGID: 2:250/2 1a2b3c4d\r\x01PID: Hand\rFirst line\r\rLast line\r");
    ctx->current.from_name = "Dee Sysop";
    ctx->current.subject = "Round trip";
    ctx->current.header.date_text = "23 Dec 26  09:15:00";
    write();
    message("news.test", "Second article");
    write();
    const std::string b = batch();
    // The recording driver is put in place before the batch is read, so that it receives the
    // messages the reader stores.
    ftn_test::RecordingDriver& stored = record();
    with_inbound_file(b, [&] { return read_news_batch(*ctx); }, "back.bag");
    ASSERT_EQ(stored.stored.size(), 2u);
    const CurrentMessage& m = stored.stored[0].message;
    EXPECT_EQ(m.area_tag, "news.test");
    // The fields are won back from the headers: the name from the parentheses in From, and the
    // date without its weekday and with its two blanks again.
    EXPECT_EQ(m.subject, "Round trip");
    EXPECT_EQ(m.from_name, "Dee Sysop");
    EXPECT_EQ(m.header.date_text, "23 Dec 26  09:15:00");
    // Headers return as RFC- kludges in batch order, without Lines. PID comes back as RFC-X-PID,
    // which the writer would turn into X-PID again, not into a second X-. The empty line in the
    // body survives, as only the first one ends the headers.
    EXPECT_EQ(m.text,
              "\x01RFC-X-PID: Hand\r\x01RFC-From: " + kOurName + " (Dee Sysop)\r"
              "\x01RFC-Date: Wed, 23 Dec 26 09:15:00\r\x01RFC-Newsgroups: news.test\r"
              "\x01RFC-Subject: Round trip\r\x01RFC-Message-ID: <1a2b3c4d@f2.n250.z2.fidonet.org>\r"
              "\x01RFC-Path: " + kOurName + "\rFirst line\r\rLast line\r");
    // The CR in front shows that the body starts on a line of its own after the kludges; the one
    // at the end comes from the line end the writer added.
    EXPECT_TRUE(stored.stored[1].message.text.ends_with("\rSecond article\r"));
}

}  // namespace
}  // namespace qir
