// The built qir in mode I over a directory of packets: the bytes of the stored messages,
// the bad-mail and dupe copies and the dupe file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/crc32.h"
#include "common/stored_message_format.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "tests/test_support/qir_run_fixture.h"
#include "tests/test_support/packet_builder.h"
#include "tosser/areas/dupe.h"
#include "tosser/bases/squish_format.h"

namespace {

using ftn_test::echo_text;
using ftn_test::PackedMessageSpec;
using ftn_test::PacketBuilder;
using ftn_test::read_file;
using ftn_test::write_file;
namespace pkt = ftn::pkt;

class QirImport : public ftn_test::QirRunTest {
protected:
    void SetUp() override {
        QirRunTest::SetUp();
        platform::make_directories(at("in"));
        platform::make_directories(at("bad"));
    }
    int run_qir(const std::string& config) {
        EXPECT_TRUE(write_file(at("qir.cfg"), config));
        return run_qir_as_configured();
    }
    int run_qir_as_configured() { return run_qir_mode("I"); }
    std::vector<std::string> names(const std::string& sub) const {
        std::vector<std::string> out;
        for (const auto& e : platform::find_files(at(sub), "*.*")) out.push_back(e.name);
        return out;
    }
};

TEST_F(QirImport, TossesIntoStoredMessagesWithDupesAndBadMail) {
    PackedMessageSpec first;
    first.from = "Peer Sysop";
    first.subject = "First";
    first.date = "23 Dec 26  01:30:18";
    // This bit has to survive the toss: the stored attributes are expected as 0x0108, this 0x0100
    // with Sent, 0x0008, added.
    first.attributes = 0x0100;
    first.text = echo_text("TEST.ECHO", "\x01MSGID: 2:250/2 1\rHello\r");
    PackedMessageSpec unknown = first;
    unknown.text = echo_text("NO.SUCH.AREA", "Lost?\r");
    PackedMessageSpec mail;
    mail.to = "Our Sysop";
    mail.subject = "Netmail";
    mail.text = "\x01INTL 2:250/1 2:250/2\rHi there\r";

    ftn_test::PacketHeaderSpec h;
    h.kind = pkt::kType2Plus;
    h.password = "SECRET";
    // The same message twice makes the second a dupe, by its MSGID, and the third names an area
    // the configuration lacks. One packet thus gives a stored message, a .dkt and a .bkt.
    const PacketBuilder echo_packet = PacketBuilder(h).add(first).add(first).add(unknown);
    ASSERT_TRUE(echo_packet.write(at("in/00000001.pkt")));
    // The extension in capitals has to be found as well.
    ASSERT_TRUE(PacketBuilder(h).add(mail).write(at("in/00000002.PKT")));

    EXPECT_EQ(run_qir("address 2:250/1.0@fidonet\n"
                      "inbound " + at("in") + "\n"
                      "badmaildir " + at("bad") + "\n"
                      "logfile " + at("qir.log") + "\n"
                      "dupe TEST.ECHO 100 " + at("test.dup") + "\n"
                      "*echo TEST.ECHO " + at("msgs/test") + " 2:250/2.0@fidonet\n"
                      "*echo *NETMAIL* " + at("msgs/net") + " ]\n"),
              20)
        << read_file(at("out.txt"));

    // The echomail, once, as 3.msg with Sent set.
    EXPECT_EQ(names("msgs/test"), std::vector<std::string>{"3.msg"});
    // The expected header is built in full and compared byte for byte, so a field that qir fills
    // in differently shows up even if no check names it.
    ftn::StoredMessageHeader s;
    s.from = "Peer Sysop";
    s.to = "All";
    s.subject = "First";
    s.date = "23 Dec 26  01:30:18";
    s.orig_zone = 2, s.orig_net = 250, s.orig_node = 2;
    s.dest_zone = 2, s.dest_net = 250, s.dest_node = 1;
    s.attributes = 0x0108;
    const ftn::StoredMessageBytes hb = ftn::serialize_stored_header(s);
    // The AREA line is gone from the stored text; the rest, with the MSGID line, stays, and a zero
    // byte closes the file.
    const std::string want_echo = std::string(hb.begin(), hb.end()) + "\x01MSGID: 2:250/2 1\rHello\r" +
                                  std::string(1, '\0');
    EXPECT_EQ(read_file(at("msgs/test/3.msg")), want_echo);

    // The sender's name and the 1994 date are the builder's defaults, as `mail` sets neither; the
    // addresses stay as set for the echomail above.
    s.from = "Sender";
    s.to = "Our Sysop";
    s.subject = "Netmail";
    s.date = "01 Jan 94  00:00:00";
    s.attributes = 0x0008;
    const ftn::StoredMessageBytes nb = ftn::serialize_stored_header(s);
    EXPECT_EQ(read_file(at("msgs/net/3.msg")),
              std::string(nb.begin(), nb.end()) + mail.text + std::string(1, '\0'));

    // The dupe and the stranger, each a one-message packet with the inbound header; each
    // extension has its own first free number.
    EXPECT_EQ(names("bad"), (std::vector<std::string>{"00000000.bkt", "00000000.dkt"}));
    const std::string header = PacketBuilder(h).header_bytes();
    // Two zero bytes end a packet, so each copy can be read as a packet again.
    const std::string end(2, '\0');
    EXPECT_EQ(read_file(at("bad/00000000.dkt")),
              header + PacketBuilder::packed_message(first, pkt::kType2Plus) + end);
    EXPECT_EQ(read_file(at("bad/00000000.bkt")),
              header + PacketBuilder::packed_message(unknown, pkt::kType2Plus) + end);

    // The key holds the CRC-32 of the MSGID's address and the serial number, here 1. A single
    // entry is expected: neither the dupe nor the message without an area adds one.
    const qir::DupeEntryBytes key = qir::serialize_dupe_entry({1, ftn::crc32("2:250/2"), 1});
    EXPECT_EQ(read_file(at("test.dup")), std::string(key.begin(), key.end()));

    EXPECT_TRUE(names("in").empty());
    const std::string log = read_file(at("qir.log"));
    for (const char* line : {"Import(qir.cfg)", "Message is a dupe to ", "Area doesn't exist to ",
                             "Imported 1 msgs to TEST.ECHO", "Imported 1 msgs to *NETMAIL*",
                             "Ending-Normal"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The packets carry this password in their headers, and it must not reach the log.
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
}

TEST_F(QirImport, TossesIntoSquishBasesAndFindsOneInCapitals) {
    PackedMessageSpec m;
    m.date = "23 Dec 26  01:30:18";
    ftn_test::PacketHeaderSpec h;
    h.kind = pkt::kType2Plus;
    PacketBuilder b(h);
    // The builder keeps what is added, so one packet holds two messages for one area and one for
    // the other.
    for (const char* body : {"One\r", "Two\r"}) {
        m.text = echo_text("TEST.ECHO", body);
        b.add(m);
    }
    m.text = echo_text("OTHER.ECHO", "Three\r");
    b.add(m);
    ASSERT_TRUE(b.write(at("in/00000001.pkt")));
    // A board made the other base, in capitals, and left it empty.
    platform::make_directories(at("sq"));
    // The configuration names this base in small letters, so the run has to match the files
    // without regard to case.
    ASSERT_TRUE(write_file(at("sq/OTHER.SQD"), ""));
    ASSERT_TRUE(write_file(at("sq/OTHER.SQI"), ""));

    EXPECT_EQ(run_qir("address 2:250/1.0@fidonet\n"
                      "inbound " + at("in") + "\n"
                      "badmaildir " + at("bad") + "\n"
                      "logfile " + at("qir.log") + "\n"
                      "secho TEST.ECHO " + at("sq/test") + " 2:250/2.0@fidonet\n"
                      "secho OTHER.ECHO " + at("sq/other") + " 2:250/2.0@fidonet\n"),
              20)
        << read_file(at("out.txt"));

    // A lower-case other.sqd beside these would mean that the board's base was missed.
    EXPECT_EQ(names("sq"), (std::vector<std::string>{"OTHER.SQD", "OTHER.SQI", "test.sqd", "test.sqi"}));
    namespace sq = qir::squish;
    const auto u32 = [](const std::string& s, std::size_t off) {
        return ftn::get_u32(ftn::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), off);
    };
    const std::string test = read_file(at("sq/test.sqd"));
    EXPECT_EQ(u32(test, sq::kHighestMessage), 2u);
    EXPECT_EQ(u32(test, sq::kHighWater), 2u);
    // The index has 12 bytes a message: 24 for the two messages here and 12 for the one in the
    // other base.
    EXPECT_EQ(read_file(at("sq/test.sqi")).size(), 24u);
    // The first frame stands at 256, just behind the base header, and the second is found through
    // the last-frame field.
    const std::uint32_t second = u32(test, sq::kLastFrame);
    EXPECT_EQ(test.substr(256 + sq::kFrameAndMessageHeader, 4), "One\r");
    // Without a length, substr runs to the end of the file, so this also shows that nothing
    // follows the zero that ends the text. The explicit 5 keeps that zero in the expected string.
    EXPECT_EQ(test.substr(second + sq::kFrameAndMessageHeader), std::string("Two\r\0", 5));
    const std::string other = read_file(at("sq/OTHER.SQD"));
    EXPECT_EQ(u32(other, sq::kHighestMessage), 1u);
    EXPECT_EQ(other.substr(256 + sq::kFrameAndMessageHeader), std::string("Three\r\0", 7));
    EXPECT_EQ(read_file(at("sq/OTHER.SQI")).size(), 12u);
    EXPECT_TRUE(names("bad").empty());
}

TEST_F(QirImport, DeferredDupeTrimmingHappensAtTheEndOfTheRun) {
    PacketBuilder p(pkt::kType22);
    for (int n = 1; n <= 5; ++n) {
        PackedMessageSpec m;
        m.text = echo_text("TEST.ECHO", "\x01MSGID: 2:250/2 " + std::to_string(n) + "\rx\r");
        p.add(m);
    }
    ASSERT_TRUE(p.write(at("in/a.pkt")));
    EXPECT_EQ(run_qir("address 2:250/1.0@fidonet\n"
                      "inbound " + at("in") + "\n"
                      "logfile " + at("qir.log") + "\n"
                      "fix_dupes_later\n"
                      "dupe TEST.ECHO 2 " + at("test.dup") + "\n"
                      "*echo TEST.ECHO " + at("msgs") + " 2:250/2.0@fidonet\n"),
              20)
        << read_file(at("out.txt"));
    std::string want;
    // The area's limit is 2, so of the five keys the two newest stay, the older one first.
    for (std::uint32_t n : {4u, 5u}) {
        const qir::DupeEntryBytes k = qir::serialize_dupe_entry({1, ftn::crc32("2:250/2"), n});
        want.append(k.begin(), k.end());
    }
    EXPECT_EQ(read_file(at("test.dup")), want);
    // The limit is for the dupe file only: all five messages are stored.
    EXPECT_EQ(names("msgs").size(), 5u);
}

// The demo's sample: two packets from the uplink, with a duplicate, a message for an area
// that is not carried here and a netmail to us.
TEST_F(QirImport, TheSampleInboundTossesAsTheDemoTellsIt) {
    // The run empties the inbound, so it works on a copy; the copied qir.cfg is used as it stands.
    std::filesystem::copy(std::string(FTN_SOURCE_DIR) + "/sample", dir,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(at("bad"));  // made when the first bad mail is written
    EXPECT_EQ(run_qir_as_configured(), 20) << read_file(at("out.txt"));

    EXPECT_TRUE(names("inbound").empty());
    EXPECT_EQ(names("msg/fido.test"), (std::vector<std::string>{"3.msg", "4.msg"}));
    EXPECT_EQ(names("msg/netmail"), std::vector<std::string>{"3.msg"});
    // A file shorter than the header gives a marker text instead of being parsed, so the checks
    // below fail with something readable.
    auto subject = [&](const std::string& file) {
        const std::string bytes = read_file(at(file));
        if (bytes.size() < ftn::stored_msg::kHeaderSize) return std::string("(short file)");
        return ftn::parse_stored_header(
                   ftn::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            .subject;
    };
    EXPECT_EQ(subject("msg/fido.test/3.msg"), "Welcome to FIDO.TEST");
    EXPECT_EQ(subject("msg/fido.test/4.msg"), "Re: Welcome to FIDO.TEST");
    EXPECT_EQ(subject("msg/netmail/3.msg"), "Your node is connected");
    EXPECT_EQ(names("bad"), (std::vector<std::string>{"00000000.bkt", "00000000.dkt"}));
    EXPECT_NE(read_file(at("bad/00000000.bkt")).find("AREA:NO.SUCH.AREA\r"), std::string::npos);

    std::string keys;
    // Only the two stored echomail messages have keys here; the duplicate adds no third.
    for (std::uint32_t serial : {0x6a1f0001u, 0x6a1f0002u}) {
        const qir::DupeEntryBytes k = qir::serialize_dupe_entry({1, ftn::crc32("2:250/1"), serial});
        keys.append(k.begin(), k.end());
    }
    EXPECT_EQ(read_file(at("fido_test.dup")), keys);
    const std::string log = read_file(at("qir.log"));
    for (const char* line : {"Area doesn't exist to bad/00000000.bkt",
                             "Message is a dupe to bad/00000000.dkt",
                             "Imported 2 msgs to FIDO.TEST", "Imported 1 msgs to *NETMAIL*"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace

namespace {

// Runs started together on one tree: each waits for the one that holds the tree, none
// waits out a packet that another already tossed, and every message is stored and
// forwarded once.
TEST_F(QirImport, OverlappingRunsStoreAndForwardEachMessageOnce) {
    // 6 packets of 40 messages give 240, each with a text of its own, so that a lost or doubled
    // message can be named.
    for (int p = 1; p <= 6; ++p) {
        PacketBuilder packet(ftn_test::header_spec(pkt::kType2Plus, {2, 250, 2, 0}, {2, 250, 1, 0}));
        for (int n = 0; n < 40; ++n) {
            PackedMessageSpec m;
            m.text = echo_text("TEST.ECHO", "Packet " + std::to_string(p) + " message " +
                                                std::to_string(n) + "\r");
            packet.add(m);
        }
        ASSERT_TRUE(packet.write(at("in/0000000" + std::to_string(p) + ".pkt")));
    }
    // Node 2 is the sender by the packet headers, so of the two links only node 3 should get the
    // mail.
    ASSERT_TRUE(write_file(at("qir.cfg"), "address 2:250/1.0@fidonet\n"
                                          "inbound " + at("in") + "\n"
                                          "outbound " + at("out") + "\n"
                                          "badmaildir " + at("bad") + "\n"
                                          "logfile " + at("qir.log") + "\n"
                                          "*echo TEST.ECHO " + at("msgs") +
                                          " 2:250/2.0@fidonet 2:250/3.0@fidonet\n"));
    const std::string qir = platform::shell_quote(std::string(FTN_BIN_DIR) + "/qir");
    // Three imports go to the background and one export runs beside them. A bare wait ends with 0
    // whatever the runs returned, so the check on system() says nothing about their exit codes and
    // the files tell how the runs went.
    const std::string cmd = "cd " + platform::shell_quote(dir) + " && for i in 1 2 3; do TZ=UTC0 " +
                            qir + " I qir.cfg >/dev/null 2>&1 & done; " + "TZ=UTC0 " + qir +
                            " E qir.cfg >/dev/null 2>&1; wait";
    // A run that waited out the 60 retries of every packet another run had deleted would
    // take this test past its time limit.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(names("in").empty()) << ::testing::PrintToString(names("in"));
    EXPECT_EQ(names("msgs").size(), 6u * 40u);
    std::string texts;
    // 190 bytes is the length of a *.MSG header, so only message texts are joined.
    for (const std::string& n : names("msgs")) texts += read_file(at("msgs/" + n)).substr(190);
    for (int p = 1; p <= 6; ++p)
        for (int n = 0; n < 40; ++n) {
            // The closing CR matters: without it `message 1` would also be found in `message 10`.
            const std::string body = "Packet " + std::to_string(p) + " message " + std::to_string(n) + "\r";
            const std::size_t first = texts.find(body);
            ASSERT_NE(first, std::string::npos) << body;
            EXPECT_EQ(texts.find(body, first + 1), std::string::npos) << body;
        }
    // Forwarded once each, to the link that did not send it.
    const std::string out = read_file(at("out/00fa0003.out"));
    // Each forwarded message has one AREA line, so counting those lines counts the messages: 6
    // times 40 is 240.
    std::size_t count = 0;
    for (std::size_t at_ = out.find("AREA:TEST.ECHO"); at_ != std::string::npos; at_ = out.find("AREA:TEST.ECHO", at_ + 1))
        ++count;
    EXPECT_EQ(count, 6u * 40u);
}

}  // namespace

namespace {

// A packet that another program is still writing, without the suite's lock, as an
// archiver or a mailer does: qir leaves it for the next run instead of tossing its first
// messages and deleting it.
TEST_F(QirImport, APacketStillBeingWrittenIsLeftForTheNextRun) {
    PacketBuilder packet(ftn_test::header_spec(pkt::kType2Plus, {2, 250, 2, 0}, {2, 250, 1, 0}));
    for (int n = 0; n < 3; ++n) {
        PackedMessageSpec m;
        m.text = echo_text("TEST.ECHO", "Growing packet message " + std::to_string(n) + "\r");
        packet.add(m);
    }
    const std::string whole = packet.bytes();
    // Written so far: all but the terminator, or up to two zero bytes within the first
    // message's fixed part, which look like a terminator.
    const std::size_t zeros = whole.find(std::string(2, '\0'), pkt::kHeaderSize + 2);
    // Makes sure that the pair found is not the packet's real end, which would leave nothing cut;
    // it also fails when no pair is found, as npos is the largest value.
    ASSERT_LT(zeros, whole.size() - 2);
    const struct {
        const char* name;
        std::string written;
    } cases[] = {{"no terminator yet", whole.substr(0, whole.size() - 2)},
                 {"ends in two zero bytes mid-message", whole.substr(0, zeros + 2)}};
    const std::string pkt_path = at("in/00000001.pkt");
    ASSERT_TRUE(write_file(at("qir.cfg"), "address 2:250/1.0@fidonet\n"
                                          "inbound " + at("in") + "\n"
                                          "logfile " + at("qir.log") + "\n"
                                          "*echo TEST.ECHO " + at("msgs") + " 2:250/2.0@fidonet\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without messages and without a log, so the counts and the log line
        // belong to it alone.
        std::filesystem::remove_all(at("msgs"));
        std::filesystem::remove(at("qir.log"));
        ASSERT_TRUE(write_file(pkt_path, c.written));
        // The pipe is the starting signal: the parent may run qir only once the child has the
        // packet open.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // The child opens the packet for writing but adds nothing. It then sleeps in pause()
            // with the descriptor open, so the packet has a writer for as long as qir runs.
            const int fd = ::open(pkt_path.c_str(), O_WRONLY | O_APPEND);
            (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
            ::pause();
            ::_exit(0);
        }
        char ok = 0;
        // Blocks until the child has reported; n means that its open failed, and the case would
        // then prove nothing.
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_EQ(ok, 'y');
        EXPECT_EQ(run_qir_as_configured(), 10) << read_file(at("out.txt"));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        // The packet is left under its own name and not set aside as damaged, so the next run can
        // find it.
        EXPECT_EQ(names("in"), std::vector<std::string>{"00000001.pkt"});
        EXPECT_TRUE(names("msgs").empty());
        EXPECT_NE(read_file(at("qir.log")).find(pkt_path + " is still being written by another program"),
                  std::string::npos) << read_file(at("qir.log"));

        // The writer is done: the whole packet is tossed once.
        ASSERT_TRUE(packet.write(pkt_path));
        // The writer has been killed and waited for above, so its descriptor is closed before this
        // run starts.
        EXPECT_EQ(run_qir_as_configured(), 20) << read_file(at("out.txt"));
        EXPECT_EQ(names("msgs").size(), 3u);
        EXPECT_TRUE(names("in").empty());
    }
}


// Packets at the door: what a link with a packet password sends, what strangers send, and
// what is addressed to someone else. A packet that is not let in is kept under a name no
// scan takes, and the log says why without naming a password.
TEST_F(QirImport, APacketIsTossedOnlyWithItsLinksPasswordAndForUs) {
    // Each row is a packet header and its outcome. Only node 2 has a packet password, and only
    // point 5 is accepted besides our own address. The rows for a stranger and for point 6 carry
    // the right password, so the destination alone can refuse them.
    const struct {
        const char* name;
        ftn::FtnAddress orig, dest;
        const char* password;
        const char* kept_as;  // nullptr: tossed
        const char* logged;
    } cases[] = {
        {"right password", {2, 250, 2, 0}, {2, 250, 1, 0}, "SECRET", nullptr, "Imported 1 msgs"},
        {"right password in other letters", {2, 250, 2, 0}, {2, 250, 1, 0}, "secret", nullptr, "Imported 1 msgs"},
        {"wrong password", {2, 250, 2, 0}, {2, 250, 1, 0}, "WRONG", "00000001.sec",
         "from 2:250/2.0: wrong password, not tossed"},
        {"none where one is required", {2, 250, 2, 0}, {2, 250, 1, 0}, "", "00000001.sec",
         "from 2:250/2.0: wrong password, not tossed"},
        {"a link without a password", {2, 250, 3, 0}, {2, 250, 1, 0}, "ANY", nullptr, "Imported 1 msgs"},
        {"for a stranger", {2, 250, 2, 0}, {2, 250, 99, 0}, "SECRET", "00000001.dst",
         "from 2:250/2.0 to 2:250/99.0: not for us, not tossed"},
        {"for our point, accepted", {2, 250, 2, 0}, {2, 250, 1, 5}, "SECRET", nullptr, "Imported 1 msgs"},
        {"for another point", {2, 250, 2, 0}, {2, 250, 1, 6}, "SECRET", "00000001.dst", "not for us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused packet stays in the inbound under its new name, so it has to go before the
        // next row.
        std::filesystem::remove_all(at("in"));
        std::filesystem::remove_all(at("msgs"));
        std::filesystem::remove(at("qir.log"));
        platform::make_directories(at("in"));
        ftn_test::PacketHeaderSpec h = ftn_test::header_spec(pkt::kType2Plus, c.orig, c.dest);
        h.password = c.password;
        PackedMessageSpec m;
        m.orig = c.orig;
        m.text = echo_text("TEST.ECHO", "Knock knock\r");
        ASSERT_TRUE(PacketBuilder(h).add(m).write(at("in/00000001.pkt")));
        // The exit code is left aside here; the files and the log decide.
        run_qir("address 2:250/1.0@fidonet\n"
                "accept_packets_for 2:250/1.5@fidonet\n"
                "inbound " + at("in") + "\n"
                "logfile " + at("qir.log") + "\n"
                "*echo TEST.ECHO " + at("msgs") + " 2:250/2.0@fidonet!SECRET 2:250/3.0@fidonet\n");
        const std::string log = read_file(at("qir.log"));
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // .sec marks a wrong password and .dst a foreign destination. Either way nothing is
        // stored, and the log gives the new path.
        if (c.kept_as) {
            EXPECT_EQ(names("in"), std::vector<std::string>{c.kept_as});
            EXPECT_TRUE(names("msgs").empty());
            EXPECT_NE(log.find(std::string("is kept as ") + at("in/") + c.kept_as), std::string::npos) << log;
        } else {
            EXPECT_TRUE(names("in").empty());
            EXPECT_EQ(names("msgs").size(), 1u);
        }
        for (const char* secret : {"SECRET", "secret", "WRONG"})
            EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
}

// A packet cut in the middle of its third message: the two before it are tossed, the cut
// one goes nowhere, and the packet is kept as damaged, with the offset of the cut logged.
TEST_F(QirImport, APacketCutInAMessageIsKeptAndTheCutMessageGoesNowhere) {
    PacketBuilder p(ftn_test::header_spec(pkt::kType2Plus, {2, 250, 2, 0}, {2, 250, 1, 0}));
    for (int n = 1; n <= 3; ++n) {
        PackedMessageSpec m;
        m.text = echo_text("TEST.ECHO", "Message " + std::to_string(n) + " of three\r");
        // The size before the third message is added, without the packet's end, is the offset at
        // which that message starts. The log is expected to name this start, not the byte where
        // the file breaks off.
        if (n == 3) {
            ASSERT_TRUE(write_file(at("cut_at"), std::to_string(p.bytes(false).size())));
        }
        p.add(m);
    }
    const std::string whole = p.bytes();
    // Eight bytes are two for the packet's end and six of the third message, so its text has no
    // closing zero.
    ASSERT_TRUE(write_file(at("in/00000001.pkt"), whole.substr(0, whole.size() - 8)));
    EXPECT_EQ(run_qir("address 2:250/1.0@fidonet\n"
                      "inbound " + at("in") + "\n"
                      "outbound " + at("out") + "\n"
                      "logfile " + at("qir.log") + "\n"
                      "*echo TEST.ECHO " + at("msgs") + " 2:250/2.0@fidonet 2:250/3.0@fidonet\n"),
              20)
        << read_file(at("out.txt"));
    EXPECT_EQ(names("msgs").size(), 2u);
    // The new extension keeps the packet from being tossed again, which would store the first two
    // messages twice.
    EXPECT_EQ(names("in"), std::vector<std::string>{"00000001.gkt"});
    const std::string log = read_file(at("qir.log"));
    EXPECT_NE(log.find("Packet ends inside the message at " + read_file(at("cut_at"))), std::string::npos) << log;
    const std::string down = read_file(at("out/00fa0003.out"));
    EXPECT_NE(down.find("Message 2 of three"), std::string::npos);
    // Searches for the start of the text, so even a fragment of the cut message would be found.
    EXPECT_EQ(down.find("Message 3"), std::string::npos);
}


// A link in the inbound under a packet's name is not tossed, deleted or renamed.
TEST_F(QirImport, ALinkUnderAPacketsNameIsPassedBy) {
    PackedMessageSpec m;
    m.text = echo_text("TEST.ECHO", "Through a link\r");
    // The target lies outside the inbound, so only by following the link could its message be
    // stored.
    ASSERT_TRUE(PacketBuilder(pkt::kType2Plus).add(m).write(at("elsewhere.pkt")));
    ASSERT_EQ(::symlink(at("elsewhere.pkt").c_str(), at("in/00000001.pkt").c_str()), 0);
    EXPECT_EQ(run_qir("address 2:250/1.0@fidonet\n"
                      "inbound " + at("in") + "\n"
                      "logfile " + at("qir.log") + "\n"
                      "*echo TEST.ECHO " + at("msgs") + " 2:250/2.0@fidonet\n"),
              10)
        << read_file(at("out.txt"));
    EXPECT_TRUE(names("msgs").empty());
    EXPECT_TRUE(std::filesystem::is_symlink(at("in/00000001.pkt")));
    EXPECT_TRUE(std::filesystem::exists(at("elsewhere.pkt")));
    EXPECT_NE(read_file(at("qir.log")).find(at("in/00000001.pkt") + " is no plain file, passed by"),
              std::string::npos)
        << read_file(at("qir.log"));
}

}  // namespace
