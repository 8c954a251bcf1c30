// A real JAM reader reads what qir wrote. qir tosses a Type 2+ packet of echomail into two
// JAM areas; Debian's jamnntpd, an NNTP server that boards run beside their tosser, serves
// the bases; a small NNTP client checks every article's number, sender, receiver, subject,
// date and body against the message tossed. jamnntpd listens on every address of the machine
// and cannot be told otherwise, so it runs in a private network namespace with only loopback
// up, which needs root. Skipped where jamnntpd is missing or no namespace can be made.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/ftn_address.h"
#include "common/packet_format.h"
#include "platform/command.h"
#include "tests/test_support/child_process.h"
#include "tests/test_support/packet_builder.h"
#include "tests/test_support/private_network.h"
#include "tests/test_support/scratch_dir.h"

namespace {

using ftn_test::ChildProcess;
using ftn_test::PrivateNetwork;
using ftn_test::ScratchDir;

constexpr int kPort = 5000;  // jamnntpd's default; in a namespace of our own no one else has it
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr int kReplyLimitSeconds = 30;

const ftn::FtnAddress kUplink{2, 250, 1, 0};
const ftn::FtnAddress kHere{2, 250, 10, 0};

std::string errno_text() { return std::strerror(errno); }

std::string jamnntpd_program() {
    std::string found = platform::find_program("jamnntpd");
    if (found.empty() && ::access("/usr/sbin/jamnntpd", X_OK) == 0) found = "/usr/sbin/jamnntpd";
    return found;
}

// A reply of the server: its status line and, for a multi-line reply, its lines with the
// dot-stuffing undone.
struct Reply {
    std::string status;
    std::vector<std::string> lines;
};

// A newsreader's side of NNTP, as much as reading a group takes: one command at a time,
// every read bounded by a time limit, so a silent or dead server fails the test instead of
// hanging it.
class NntpClient {
public:
    ~NntpClient() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Connects to 127.0.0.1:port, trying again while the server starts up, and reads the
    // greeting. Gives up after `limit` or as soon as `server` has ended.
    bool connect(int port, ChildProcess& server, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (;;) {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0) return fail("socket: " + errno_text());
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
            ::close(fd_);
            fd_ = -1;
            if (auto code = server.wait(std::chrono::milliseconds(0)))
                return fail("the server ended with " + std::to_string(*code) + " before it took a connection");
            if (std::chrono::steady_clock::now() >= until) return fail("the server took no connection in time");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        timeval tv{kReplyLimitSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        auto greeting = read_line();
        if (!greeting) return false;
        greeting_ = *greeting;
        return true;
    }

    const std::string& greeting() const { return greeting_; }
    // What went wrong with the connection, for the failure messages.
    const std::string& failure() const { return failure_; }

    // Sends one command and reads its reply; a status line that announces data is followed
    // by the lines up to the lone ".". The status is empty when the connection failed.
    Reply ask(const std::string& command) {
        Reply r;
        const std::string line = command + "\r\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fail("cannot send " + command + ": " + errno_text());
                return r;
            }
            sent += static_cast<std::size_t>(n);
        }
        auto status = read_line();
        if (!status) return r;
        if (announces_data(*status)) {
            for (;;) {
                auto l = read_line();
                if (!l) return r;
                if (*l == ".") break;
                r.lines.push_back(l->size() > 1 && (*l)[0] == '.' ? l->substr(1) : *l);
            }
        }
        r.status = *status;
        return r;
    }

private:
    // The replies that carry data: LIST, ARTICLE, HEAD, BODY, XOVER and their kin.
    static bool announces_data(const std::string& status) {
        for (const char* code : {"100", "101", "215", "220", "221", "222", "224", "225", "230", "231"})
            if (status.compare(0, 3, code) == 0) return true;
        return false;
    }

    std::optional<std::string> read_line() {
        for (;;) {
            const auto eol = buffer_.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 2);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return fail_line("the server closed the connection");
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return fail_line("no reply within " + std::to_string(kReplyLimitSeconds) + " seconds");
            if (n < 0) return fail_line("recv: " + errno_text());
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    bool fail(const std::string& why) {
        failure_ = why;
        return false;
    }
    std::optional<std::string> fail_line(const std::string& why) {
        failure_ = why;
        return std::nullopt;
    }

    int fd_ = -1;
    std::string buffer_;
    std::string greeting_;
    std::string failure_;
};

// An article as a newsreader takes it apart: the header lines unfolded, by name, and the
// lines of the text.
struct Article {
    std::map<std::string, std::string> headers;
    std::vector<std::string> body;
};

// Undoes format=flowed (RFC 3676, without DelSp): the stuffed blank at the start of a line
// goes, and a line ending in a blank runs on into the next one.
std::vector<std::string> unflow(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    bool runs_on = false;
    for (std::string l : lines) {
        if (!l.empty() && l[0] == ' ') l.erase(0, 1);
        if (runs_on)
            out.back() += l;
        else
            out.push_back(l);
        runs_on = !l.empty() && l.back() == ' ' && l != "-- ";
    }
    return out;
}

Article parse_article(const std::vector<std::string>& lines) {
    Article a;
    std::size_t i = 0;
    std::string last;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string& l = lines[i];
        if ((l[0] == ' ' || l[0] == '\t') && !last.empty()) {
            a.headers[last] += l;
            continue;
        }
        const auto colon = l.find(": ");
        if (colon == std::string::npos) continue;
        last = l.substr(0, colon);
        a.headers[last] = l.substr(colon + 2);
    }
    if (i < lines.size()) a.body.assign(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
    if (a.headers["Content-Type"].find("format=flowed") != std::string::npos) a.body = unflow(a.body);
    return a;
}

std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(separator, from)) != std::string::npos; from = at + 1)
        out.push_back(s.substr(from, at - from));
    out.push_back(s.substr(from));
    return out;
}

// How jamnntpd puts an FTN address into a mail address: point@node.net.zone.
std::string news_address(const ftn::FtnAddress& a) {
    return "<" + std::to_string(a.point) + "@" + std::to_string(a.node) + "." + std::to_string(a.net) + "." +
           std::to_string(a.zone) + ">";
}

std::string fidonet_address(const ftn::FtnAddress& a) {
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

// A kludge line of a message and the header under which jamnntpd shows it (the name of the
// JAM subfield that holds it).
struct Kludge {
    const char* line;  // without its 0x01 and CR
    const char* header;
    const char* value;
};

// One echo message as the packet carries it and as a reader should show it.
struct Letter {
    const char* area;
    const char* from;
    const char* to;
    const char* subject;
    const char* date;  // the packet's date text: the writer's wall-clock time
    const char* msgid;
    std::vector<Kludge> kludges;  // after the MSGID, before the text
    std::vector<std::string> lines;  // the text, line by line, without the kludge lines
    std::vector<Kludge> middle;  // after the text's first line
    // The Date header of a reader that takes the written time as wall-clock time of its own
    // zone and shows it in UTC, when that zone is UTC and when it is India's; a TZUTC kludge
    // names the writer's zone instead.
    const char* date_read_in_utc;
    const char* date_read_in_india;
};

// The message text as it travels: AREA line, MSGID and the other kludges, the text with
// the middle kludges after its first line, then the uplink's PATH.
std::string packet_text(const Letter& l) {
    std::string text = std::string("\x01MSGID: ") + l.msgid + "\r";
    for (const auto& k : l.kludges) text += std::string("\x01") + k.line + "\r";
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
        text += l.lines[i] + "\r";
        if (i == 0)
            for (const auto& k : l.middle) text += std::string("\x01") + k.line + "\r";
    }
    return ftn_test::echo_text(l.area, text + "\x01PATH: 250/1\r");
}

std::vector<std::string> signed_off(std::vector<std::string> lines) {
    for (const char* l : {"--- hand-typed", " * Origin: The uplink (2:250/1)", "SEEN-BY: 250/1 10"}) lines.push_back(l);
    return lines;
}

// In the order of the packet; the two areas take turns, so qir changes area in between.
const std::vector<Letter>& letters() {
    static const std::vector<Letter> all = {
        {"FIDO.ONE", "Ana Uplink", "All", "Welcome to the first area", "22 Dec 26  18:04:11", "2:250/1 6a1f0001",
         {{"PID: Hand 1.0", "X-JAM-PID", "Hand 1.0"}},
         signed_off({"Hello, all.", "", "This is the first letter of the first area."}), {},
         "Tue, 22 Dec 2026 18:04:11 GMT", "Tue, 22 Dec 2026 12:34:11 GMT"},
        {"FIDO.TWO", "Bo Second", "Ana Uplink", "Re: Welcome to the first area", "05 Jul 26  12:30:00",
         "2:250/1 6a1f0002", {{"REPLY: 2:250/1 6a1f0001", "X-JAM-REPLYID", "2:250/1 6a1f0001"}},
         signed_off({" AU> This is the first letter of the first area.", "", "And this answers it in the second."}),
         {}, "Sun, 5 Jul 2026 12:30:00 GMT", "Sun, 5 Jul 2026 07:00:00 GMT"},
        {"FIDO.ONE", "Cy Longwinded", "All", "Seventy-one characters of subject, the most a packed message can carry.",
         "31 Dec 99  23:59:59", "2:250/1 6a1f0003", {{"TZUTC: 0100", "X-JAM-TZUTCINFO", "0100"}},
         signed_off({"This line runs on for well over a hundred and fifty characters, longer than any newsreader "
                     "shows on one row, so the server has to break it and the reader join it again.",
                     ".", "   three blanks first"}),
         {}, "Fri, 31 Dec 1999 23:59:59 +0100", "Fri, 31 Dec 1999 23:59:59 +0100"},
        {"FIDO.ONE", "Dee Night", "Ana Uplink", "Leap day", "29 Feb 28  00:30:00", "2:250/1 6a1f0004", {},
         signed_off({"Written a little after midnight,", "with a kludge line between these two lines."}),
         {{"NOTE: a kludge where no one looks for one", "X-JAM-FTSKLUDGE", "NOTE: a kludge where no one looks for one"}},
         "Tue, 29 Feb 2028 00:30:00 GMT", "Mon, 28 Feb 2028 19:00:00 GMT"},
        {"FIDO.TWO", "Ana Uplink", "All", "Happy new year", "01 Jan 27  00:00:00", "2:250/1 6a1f0005", {},
         signed_off({"Short and sweet."}), {}, "Fri, 1 Jan 2027 00:00:00 GMT", "Thu, 31 Dec 2026 18:30:00 GMT"},
    };
    return all;
}

// The X-JAM- headers jamnntpd shows for a letter: names and addresses, every kludge by the
// subfield that holds it, and the attributes of tossed mail (echomail, not to be sent again).
std::map<std::string, std::string> jam_headers(const Letter& l) {
    std::map<std::string, std::string> h = {
        {"X-JAM-From", std::string(l.from) + " <" + fidonet_address(kUplink) + ">"},
        {"X-JAM-To", std::string(l.to) + " <" + fidonet_address(kHere) + ">"},
        {"X-JAM-MSGID", l.msgid},
        {"X-JAM-PATH2D", "250/1"},
        {"X-JAM-Attributes", "Sent TypeEcho"},
    };
    for (const auto* kludges : {&l.kludges, &l.middle})
        for (const auto& k : *kludges) h[k.header] = k.value;
    return h;
}

// The JAM bases of the configuration: area tag, base path in the scratch tree, newsgroup.
struct Base {
    const char* area;
    const char* path;
    const char* group;
};
const Base kBases[] = {{"FIDO.ONE", "jam/one", "fido.one"}, {"FIDO.TWO", "jam/two", "fido.two"}};
const char* const kJamExtensions[] = {".jhr", ".jdt", ".jdx", ".jlr"};

// jamnntpd's amd64 build steps through the index 16 bytes at a time (it reads each 8-byte
// entry into a record of two longs), so it is served a copy whose entries are each followed
// by 8 zero bytes; everything else is qir's own bytes.
std::string widened_index(const std::string& jdx) {
    std::string out;
    for (std::size_t at = 0; at + 8 <= jdx.size(); at += 8) out += jdx.substr(at, 8) + std::string(8, '\0');
    return out;
}

// Where the writer (qir) and the reader (jamnntpd) keep their clocks. The time a JAM base
// stores is the writer's wall-clock time; a reader shows it as wall-clock time of its own
// zone, so what it shows depends on the reader's zone and never on the writer's. The writers
// keep daylight saving time; the readers do not, because jamnntpd adds the summer hour
// where it should take it off, and would show summer dates two hours out.
struct Zones {
    const char* name;
    const char* writer_tz;
    const char* reader_tz;
    const char* Letter::*date_shown;
};

void PrintTo(const Zones& z, std::ostream* os) { *os << z.name; }

class QirJamReader : public ::testing::TestWithParam<Zones> {
protected:
    // Reads one newsgroup and checks that it holds the letters of its base's area, in the
    // order tossed, as articles 1, 2, ... (a new base numbers its messages from 1).
    void expect_group_as_tossed(NntpClient& nntp, const Base& base) {
        SCOPED_TRACE(base.group);
        std::vector<const Letter*> tossed;
        for (const auto& l : letters())
            if (std::string(l.area) == base.area) tossed.push_back(&l);
        const std::string n = std::to_string(tossed.size());

        Reply r = nntp.ask(std::string("GROUP ") + base.group);
        ASSERT_FALSE(r.status.empty()) << nntp.failure() << server_output();
        EXPECT_EQ(r.status.substr(0, r.status.find(" Group")), "211 " + n + " 1 " + n + " " + base.group);

        r = nntp.ask("XOVER 1-" + n);
        ASSERT_EQ(r.status.substr(0, 4), "224 ") << r.status << nntp.failure() << server_output();
        ASSERT_EQ(r.lines.size(), tossed.size());
        for (std::size_t i = 0; i < tossed.size(); ++i) {
            const Letter& l = *tossed[i];
            SCOPED_TRACE(l.msgid);
            const auto fields = split(r.lines[i], '\t');
            ASSERT_GE(fields.size(), 4u) << r.lines[i];
            EXPECT_EQ(fields[0], std::to_string(i + 1));
            EXPECT_EQ(fields[1], l.subject);
            EXPECT_EQ(fields[2], std::string(l.from) + " " + news_address(kUplink));
            EXPECT_EQ(fields[3], l.*GetParam().date_shown);
        }

        for (std::size_t i = 0; i < tossed.size(); ++i) {
            const Letter& l = *tossed[i];
            SCOPED_TRACE(l.msgid);
            const std::string number = std::to_string(i + 1);
            r = nntp.ask("ARTICLE " + number);
            ASSERT_EQ(r.status.substr(0, 4 + number.size() + 1), "220 " + number + " ")
                << r.status << nntp.failure() << server_output();
            Article a = parse_article(r.lines);
            EXPECT_EQ(a.headers["From"], std::string(l.from) + " " + news_address(kUplink));
            EXPECT_EQ(a.headers["X-Comment-To"], l.to);
            EXPECT_EQ(a.headers["Subject"], l.subject);
            EXPECT_EQ(a.headers["Date"], l.*GetParam().date_shown);
            EXPECT_EQ(a.headers["Newsgroups"], base.group);
            std::map<std::string, std::string> jam;
            for (const auto& [name, value] : a.headers)
                if (name.compare(0, 6, "X-JAM-") == 0) jam[name] = value;
            EXPECT_EQ(jam, jam_headers(l));
            EXPECT_EQ(a.body, l.lines);
        }

        r = nntp.ask("ARTICLE " + std::to_string(tossed.size() + 1));
        EXPECT_EQ(r.status.substr(0, 3), "423") << r.status << nntp.failure();
    }

    std::string server_output() const {
        return "\njamnntpd's output:\n" + dir_.read("jamnntpd.out") + "\njamnntpd's log:\n" + dir_.read("jamnntpd.log");
    }

    ScratchDir dir_;
};

TEST_P(QirJamReader, JamnntpdShowsEveryTossedMessageAsQirGotIt) {
    const Zones& zones = GetParam();
    const std::string jamnntpd = jamnntpd_program();
    if (jamnntpd.empty()) GTEST_SKIP() << "jamnntpd is not installed (Debian package jamnntpd); this test reads the "
                                          "JAM bases with it";
    PrivateNetwork net;
    if (!net.unavailable().empty())
        GTEST_SKIP() << "no private network namespace (" << net.unavailable()
                     << "); jamnntpd listens on every address, so it is run only inside one, which needs root";
    ASSERT_EQ(net.loopback_failure(), "");

    for (const char* d : {"inbound", "out", "bad", "jam", "served"}) dir_.make_dir(d);
    std::string config =
        "address 2:250/10.0@fidonet\nlogfile qir.log\ninbound inbound\noutbound out\nbadmaildir bad\n";
    for (const auto& b : kBases) config += std::string("jecho ") + b.area + " " + b.path + " 2:250/1.0@fidonet\n";
    dir_.write("qir.cfg", config);

    ftn_test::PacketBuilder packet(ftn_test::header_spec(ftn::pkt::kType2Plus, kUplink, kHere));
    for (const auto& l : letters()) {
        ftn_test::PackedMessageSpec m;
        m.orig = kUplink;
        m.dest = kHere;
        m.from = l.from;
        m.to = l.to;
        m.subject = l.subject;
        m.date = l.date;
        m.text = packet_text(l);
        packet.add(m);
    }
    ASSERT_TRUE(packet.write(dir_ / "inbound/00000001.pkt"));

    const auto r = ftn_test::run_in(dir_.path(), std::string("TZ=") + platform::shell_quote(zones.writer_tz) + " " +
                                                     platform::shell_quote(ftn_test::built_program("qir")) +
                                                     " I qir.cfg");
    ASSERT_EQ(r.exit_code, 20) << r.out << r.err << dir_.read("qir.log");
    ASSERT_EQ(dir_.names("bad"), std::vector<std::string>{}) << dir_.read("qir.log");

    // qir's bases, kept to show that serving them changed nothing; the served copies.
    std::map<std::string, std::string> written;
    std::string groups;
    for (const auto& b : kBases) {
        std::size_t count = 0;
        for (const auto& l : letters()) count += std::string(l.area) == b.area;
        for (const char* ext : kJamExtensions) {
            const std::string name = std::string(b.path) + ext;
            ASSERT_TRUE(dir_.exists(name)) << name << " was not written\n" << dir_.read("qir.log");
            written[name] = dir_.read(name);
        }
        const std::string jdx = written[std::string(b.path) + ".jdx"];
        ASSERT_EQ(jdx.size(), 8 * count) << b.area << ": the index should hold one 8-byte entry per message";
        const std::string served = std::string("served/") + b.group;
        dir_.write(served + ".jhr", written[std::string(b.path) + ".jhr"]);
        dir_.write(served + ".jdt", written[std::string(b.path) + ".jdt"]);
        dir_.write(served + ".jlr", written[std::string(b.path) + ".jlr"]);
        dir_.write(served + ".jdx", widened_index(jdx));
        groups += std::string(b.group) + " A 2:250/10 " + (dir_ / served) + "\n";
    }

    // Every group readable from loopback, nothing postable, no users, no charset translation.
    dir_.write("jamnntpd.groups", groups);
    dir_.write("jamnntpd.allow", "127.0.0.1 * -\n");
    dir_.write("jamnntpd.users", "");
    dir_.write("jamnntpd.xlat", "read * unknown-8bit\npost * \"\"\n");

    {
        ChildProcess server({jamnntpd, "-p", std::to_string(kPort), "-g", "jamnntpd.groups", "-a", "jamnntpd.allow",
                             "-u", "jamnntpd.users", "-x", "jamnntpd.xlat", "-l", "jamnntpd.log", "-noecholog",
                             "-def_showto", "off"},
                            dir_.path(), dir_ / "jamnntpd.out", {std::string("TZ=") + zones.reader_tz});
        ASSERT_TRUE(server.started());
        NntpClient nntp;
        ASSERT_TRUE(nntp.connect(kPort, server, kStartLimit)) << nntp.failure() << server_output();
        ASSERT_EQ(nntp.greeting().substr(0, 4), "200 ") << nntp.greeting();

        for (const auto& b : kBases) expect_group_as_tossed(nntp, b);

        EXPECT_EQ(nntp.ask("QUIT").status.substr(0, 3), "205") << nntp.failure();
        // A header it cannot read makes jamnntpd end; it must still be there.
        EXPECT_FALSE(server.wait(std::chrono::milliseconds(0))) << "jamnntpd ended" << server_output();
    }

    for (const auto& [name, bytes] : written) EXPECT_EQ(dir_.read(name), bytes) << name << " changed";
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, QirJamReader,
    ::testing::Values(Zones{"WriterInNewYorkReaderInUtc", "EST5EDT,M3.2.0,M11.1.0", "UTC0", &Letter::date_read_in_utc},
                      Zones{"WriterInBerlinReaderInIndia", "CET-1CEST,M3.5.0,M10.5.0/3", "IST-5:30",
                            &Letter::date_read_in_india}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
