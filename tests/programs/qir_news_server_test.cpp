// A real news server takes what qir writes and gives what qir reads. qir tosses FTN echomail
// into a news area whose news link is a throw-away INN (Debian's inn2) on 127.0.0.1; INN's
// rnews injects qir's batch and must take every article; Usenet articles injected beside
// them come back out through INN's batcher and qir tosses that batch into the same area.
// innd listens on every address and runs as the news user, so it runs inside a private
// network namespace, which needs root. Skipped where INN is missing or no namespace can be
// made.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ftn_address.h"
#include "common/packet_format.h"
#include "common/stored_message_format.h"
#include "platform/command.h"
#include "tests/test_support/child_process.h"
#include "tests/test_support/packet_builder.h"
#include "tests/test_support/private_network.h"
#include "tests/test_support/scratch_dir.h"

namespace {

using ftn_test::ChildProcess;
using ftn_test::ScratchDir;
using platform::shell_quote;

constexpr const char* kInnBin = "/usr/lib/news/bin";
constexpr int kPort = 1119;
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr const char* kPathHost = "inn.test";
// Our news name, as qir makes it for 2:250/10@fidonet.
constexpr const char* kOurName = "f10.n250.z2.fidonet.org";

const ftn::FtnAddress kUplink{2, 250, 1, 0};
const ftn::FtnAddress kHere{2, 250, 10, 0};

std::string inn_program(const std::string& name) {
    const std::string p = std::string(kInnBin) + "/" + name;
    return ::access(p.c_str(), X_OK) == 0 ? p : "";
}

// "%02u %3.3s %02u  %02u:%02u:%02u" for now, in UTC, as an FTN editor writes it; and the
// RFC form for the Usenet articles.
std::string fts_now(int minutes_ago) {
    const std::time_t t = std::time(nullptr) - minutes_ago * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char s[32];
    std::strftime(s, sizeof s, "%d %b %y  %H:%M:%S", &tm);
    return s;
}
std::string rfc_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char s[64];
    std::strftime(s, sizeof s, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return s;
}

std::string counted(const std::string& article) {
    return "#! rnews " + std::to_string(article.size()) + "\n" + article;
}

// The Message-IDs of a batch, in order.
std::vector<std::string> message_ids(const std::string& batch) {
    std::vector<std::string> ids;
    for (std::size_t at = 0; (at = batch.find("\nMessage-ID: ", at)) != std::string::npos; ++at) {
        const std::size_t from = at + 13;
        ids.push_back(batch.substr(from, batch.find('\n', from) - from));
    }
    return ids;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    return out;
}

// The FTN messages the uplink sends: kludges with and without colons, PATH lines, MSGIDs of
// each kind, an empty subject, a last line without its CR.
std::vector<ftn_test::PackedMessageSpec> echomail() {
    std::vector<ftn_test::PackedMessageSpec> out;
    auto add = [&](const char* from, const char* subject, const std::string& body, int minutes_ago) {
        ftn_test::PackedMessageSpec m;
        m.orig = kUplink;
        m.dest = kHere;
        m.from = from;
        m.to = "All";
        m.subject = subject;
        m.date = fts_now(minutes_ago);
        m.text = ftn_test::echo_text("FIDO.TEST", body);
        out.push_back(m);
    };
    add("Ann Uplink", "FTN kludges",
        "\x01MSGID: 2:250/1 6a1f0001\r\x01PID: Hand 1.0\r\x01TZUTC: 0100\r\x01" "CHRS: LATIN-1 2\r"
        "Hello, news.\r\x01Via 2:250/1 @20261223.091500 Hand\r\x01" "FLAGS DIR\r\x01INTL 2:250/10 2:250/1\r"
        "\x01" "FMPT 3\r--- Hand\r * Origin: The uplink (2:250/1)\rSEEN-BY: 250/1 10\r\x01PATH: 250/1\r"
        "\x01PATH: 250/5\r",
        30);
    add("Bo (the second) Name", "", "\x01MSGID: <a1@gateway.example> 1234abcd\rAn empty subject.\r", 25);
    add("Cy", "A MSGID that names no news host", "\x01MSGID: example.org 1234abcd\r\x01NOTE\rno final CR", 20);
    add("Dee", "A point's MSGID", "\x01MSGID: fidonet#2:250/1.5 abcd0001\r\x01REPLY: 2:250/1 6a1f0001\rline\r", 15);
    add("Eve", "No MSGID at all", "Just text.\r", 10);
    return out;
}

class QirNewsServer : public ::testing::Test {
protected:
    std::string inn(const std::string& relative) const { return dir_ / ("inn/" + relative); }
    std::string innconf() const { return "INNCONF=" + shell_quote(inn("etc/inn.conf")); }

    // A news server of its own in inn/: its groups, a feed of every Message-ID it takes,
    // and qirgate, the feed that batcher turns into batches for qir (not the articles that
    // came from qir: INN finds our name in their Path).
    void make_news_server() {
        for (const char* d : {"inn", "inn/etc", "inn/db", "inn/run", "inn/log", "inn/tmp", "inn/http", "inn/spool",
                              "inn/spool/articles", "inn/spool/incoming", "inn/spool/incoming/bad",
                              "inn/spool/outgoing", "inn/spool/overview", "inn/spool/archive"})
            dir_.make_dir(d);
        std::string conf = std::string("domain: ") + kPathHost + "\npathhost: " + kPathHost + "\nfromhost: " +
                           kPathHost + "\nserver: 127.0.0.1\nport: " + std::to_string(kPort) +
                           "\nbindaddress: 127.0.0.1\nmta: \"/bin/true %s\"\nenableoverview: false\n"
                           "hismethod: hisv6\npathnews: " + inn("") + "\npathbin: " + kInnBin + "\n";
        for (const auto& [key, where] : {std::pair{"pathetc", "etc"}, std::pair{"pathdb", "db"},
                                         std::pair{"pathrun", "run"}, std::pair{"pathlog", "log"},
                                         std::pair{"pathtmp", "tmp"}, std::pair{"pathhttp", "http"},
                                         std::pair{"pathspool", "spool"}, std::pair{"patharticles", "spool/articles"},
                                         std::pair{"pathincoming", "spool/incoming"},
                                         std::pair{"pathoutgoing", "spool/outgoing"},
                                         std::pair{"pathoverview", "spool/overview"},
                                         std::pair{"patharchive", "spool/archive"}})
            conf += std::string(key) + ": " + inn(where) + "\n";
        dir_.write("inn/etc/inn.conf", conf);
        dir_.write("inn/etc/newsfeeds",
                   std::string("ME:*::\naccepted:*:Tf,Wm:\nqirgate/") + kOurName + ":*:Tf,Wnb:\n");
        dir_.write("inn/etc/incoming.conf", "peer ME { hostname: \"localhost, 127.0.0.1\" }\n");
        dir_.write("inn/etc/storage.conf", "method tradspool { newsgroups: * class: 0 }\n");
        dir_.write("inn/etc/expire.ctl", "/remember/:11\n*:A:never:never:never\n");
        dir_.write("inn/etc/readers.conf", "auth all { hosts: \"*\" default: \"<all>\" }\n"
                                           "access all { users: \"*\" newsgroups: \"*\" }\n");
        std::string active;
        for (const char* g : {"control n", "control.cancel n", "junk n", "fido.test y", "fido.chat y"}) {
            const std::string group(g);
            active += group.substr(0, group.find(' ')) + " 0000000000 0000000001" + group.substr(group.find(' ')) + "\n";
        }
        dir_.write("inn/db/active", active);
        for (const char* f : {"inn/db/active.times", "inn/db/newsgroups", "inn/db/history"}) dir_.write(f, "");
        // innd runs as the news user: the tree is its, and the way to it open.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        const passwd* news = ::getpwnam("news");
        ASSERT_NE(news, nullptr);
        ASSERT_EQ(::chown(inn("").c_str(), news->pw_uid, news->pw_gid), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(inn("")))
            ASSERT_EQ(::lchown(e.path().c_str(), news->pw_uid, news->pw_gid), 0) << e.path();
        // INN's programs take the news user's identity themselves.
        const auto r = ftn_test::run_in(inn("db"), innconf() + " " + shell_quote(inn_program("makedbz")) +
                                                       " -i -o -f history");
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }

    // Waits until innd takes connections on its port; false once it has ended or the time
    // is up.
    static bool wait_until_listening(ChildProcess& server) {
        const auto until = std::chrono::steady_clock::now() + kStartLimit;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(kPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (;;) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (connected) return true;
            if (server.wait(std::chrono::milliseconds(0))) return false;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ftn_test::ProgramResult rnews(const std::string& batch) const {
        return ftn_test::run_in(dir_.path(), innconf() + " " + shell_quote(inn_program("rnews")) +
                                                 " -N -v -r 127.0.0.1 -P " + std::to_string(kPort) + " " +
                                                 shell_quote(batch));
    }

    int qir_import() const {
        return ftn_test::run_in(dir_ / "node", "TZ=UTC0 " + shell_quote(ftn_test::built_program("qir")) + " I qir.cfg")
            .exit_code;
    }

    // The *.MSG files of an area, in number order, as (header, text).
    std::vector<std::pair<ftn::StoredMessageHeader, std::string>> stored(const std::string& area) const {
        std::vector<std::pair<ftn::StoredMessageHeader, std::string>> out;
        for (int n = 1; n < 100; ++n) {
            const std::string name = "node/" + area + "/" + std::to_string(n) + ".msg";
            if (!dir_.exists(name)) continue;
            const std::string b = dir_.read(name);
            if (b.size() < ftn::stored_msg::kHeaderSize) continue;
            std::string text = b.substr(ftn::stored_msg::kHeaderSize);
            text = text.substr(0, text.find('\0'));
            out.emplace_back(ftn::parse_stored_header(
                                 {reinterpret_cast<const std::uint8_t*>(b.data()), ftn::stored_msg::kHeaderSize}),
                             text);
        }
        return out;
    }

    ScratchDir dir_;
};

TEST_F(QirNewsServer, InnTakesEveryArticleQirWritesAndQirTakesWhatInnBatches) {
    for (const char* p : {"innd", "rnews", "batcher", "ctlinnd", "makedbz"})
        if (inn_program(p).empty())
            GTEST_SKIP() << "INN is not installed (Debian package inn2, " << kInnBin << "/" << p
                         << "); this test feeds qir's news batches to it";
    if (!::getpwnam("news")) GTEST_SKIP() << "no user news, which innd runs as";
    ftn_test::PrivateNetwork net;
    if (!net.unavailable().empty())
        GTEST_SKIP() << "no private network namespace (" << net.unavailable()
                     << "); innd listens on every address, so it is run only inside one, which needs root";
    ASSERT_EQ(net.loopback_failure(), "");
    make_news_server();
    if (HasFatalFailure()) return;

    // qir tosses the uplink's echomail into FIDO.TEST and sends it to its news link.
    for (const char* d : {"node", "node/in", "node/out", "node/bad", "node/msg"}) dir_.make_dir(d);
    dir_.write("node/qir.cfg",
               "address 2:250/10.0@fidonet\nlogfile qir.log\ninbound in\noutbound out\nbadmaildir bad\n"
               "trans inn.test i2:250/99.0@fidonet\n"
               "*echoi FIDO.TEST msg/fido fido.test 2:250/1.0@fidonet i2:250/99.0@fidonet\n");
    ftn_test::PacketBuilder packet(ftn_test::header_spec(ftn::pkt::kType22, kUplink, kHere));
    for (const auto& m : echomail()) packet.add(m);
    ASSERT_TRUE(packet.write(dir_ / "node/in/00000001.pkt"));
    ASSERT_EQ(qir_import(), 20) << dir_.read("node/qir.log");
    const std::string ours = dir_.read("node/out/00fa0063.but");
    const std::vector<std::string> our_ids = message_ids(ours);
    ASSERT_EQ(our_ids.size(), echomail().size()) << ours;

    // Two Usenet articles, one of them cross-posted and with a folded header.
    const std::string usenet =
        counted("Path: server.example!not-for-mail\nFrom: Una Usenet <una@example.org>\n"
                "Newsgroups: fido.test\nSubject: From Usenet\nDate: " + rfc_now() +
                "\nMessage-ID: <u1@example.org>\nReferences: <r1@example.org>\n <r2@example.org>\n"
                "MIME-Version: 1.0\nLines: 2\n\nA line from Usenet.\nAnd another.\n") +
        counted("Path: server.example!not-for-mail\nFrom: vic@example.org (Vic)\n"
                "Newsgroups: fido.chat,fido.test\nSubject: Cross-posted\nDate: " + rfc_now() +
                "\nMessage-ID: <u2@example.org>\nLines: 1\n\nIn two groups.\n");
    dir_.write("usenet.bag", usenet);

    {
        ChildProcess server({inn_program("innd"), "-d", "-f"}, inn(""), dir_ / "innd.out",
                            {"INNCONF=" + inn("etc/inn.conf")});
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(wait_until_listening(server)) << dir_.read("innd.out");
        const auto r = rnews(dir_ / "node/out/00fa0063.but");
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "") << "rnews reports every article it could not hand on";
        const auto u = rnews(dir_ / "usenet.bag");
        EXPECT_EQ(u.exit_code, 0) << u.out << u.err;
        const auto down = ftn_test::run_in(dir_.path(), innconf() + " " + shell_quote(inn_program("ctlinnd")) +
                                                            " -t 30 shutdown test-done");
        EXPECT_EQ(down.exit_code, 0) << down.out << down.err;
        EXPECT_TRUE(server.wait(std::chrono::seconds(30))) << "innd did not shut down";
    }

    // INN took every article of qir's batch, and the two from Usenet.
    std::set<std::string> taken;
    for (const std::string& l : lines_of(dir_.read("inn/spool/outgoing/accepted"))) taken.insert(l);
    std::set<std::string> want(our_ids.begin(), our_ids.end());
    want.insert("<u1@example.org>");
    want.insert("<u2@example.org>");
    EXPECT_EQ(taken, want) << dir_.read("innd.out");

    // batcher makes a batch of what INN feeds to qir: the Usenet articles alone.
    const auto b = ftn_test::run_in(dir_.path(), innconf() + " " + shell_quote(inn_program("batcher")) +
                                                     " -r -b 0 qirgate " +
                                                     shell_quote(inn("spool/outgoing/qirgate")));
    ASSERT_EQ(b.exit_code, 0) << b.err;
    const std::string from_inn = b.out;
    dir_.write("node/in/00000002.bag", from_inn);
    EXPECT_EQ(message_ids(from_inn), (std::vector<std::string>{"<u1@example.org>", "<u2@example.org>"})) << from_inn;

    const std::size_t before = stored("msg/fido").size();
    ASSERT_EQ(qir_import(), 20) << dir_.read("node/qir.log");
    EXPECT_FALSE(dir_.exists("node/in/00000002.bag"));
    const auto fido = stored("msg/fido");
    ASSERT_EQ(fido.size(), before + 2) << dir_.read("node/qir.log");
    const auto& [h1, t1] = fido[before];
    EXPECT_EQ(h1.subject, "From Usenet");
    EXPECT_EQ(h1.from, "Una Usenet <una@example.org>");
    EXPECT_EQ(h1.orig_node, 99) << "the origin comes from the translation record of INN's Path name";
    EXPECT_NE(t1.find("\x01RFC-Path: inn.test!server.example!not-for-mail\r"), std::string::npos) << t1;
    EXPECT_NE(t1.find("\x01RFC-References: <r1@example.org>\r\x01RFC- <r2@example.org>\r"), std::string::npos) << t1;
    EXPECT_NE(t1.find("\x01RFC-Xref: inn.test fido.test:"), std::string::npos) << t1;
    EXPECT_TRUE(t1.ends_with("\rA line from Usenet.\rAnd another.\r")) << t1;
    const auto& [h2, t2] = fido[before + 1];
    EXPECT_EQ(h2.subject, "Cross-posted");
    EXPECT_EQ(h2.from, "Vic");
    EXPECT_TRUE(t2.ends_with("\rIn two groups.\r")) << t2;

    // And they go out to the news link again, their Path begun with our name.
    const std::string again = dir_.read("node/out/00fa0063.but").substr(ours.size());
    EXPECT_NE(again.find(std::string("\nPath: ") + kOurName + ",inn.test!server.example!not-for-mail\n"),
              std::string::npos)
        << again;
}

}  // namespace
