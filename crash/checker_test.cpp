// The checker on hand-made trees: a tree left as a clean run leaves it is clean, and each
// kind of damage is counted once for each message or file it touches, so the campaign's
// figures can be trusted.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/stored_message_format.h"
#include "crash/checker.h"
#include "crash/packet_scan.h"
#include "tests/test_support/packet_builder.h"
#include "tests/test_support/scratch_dir.h"

namespace crash {
namespace {

namespace fs = std::filesystem;

// Four messages from the uplink in one packet, over two areas (0 and 2 in the first).
class ImportCheck : public ::testing::Test {
protected:
    // Lets write_tree make the inbound packet, takes the message texts out of it and removes it,
    // as a toss would. If it stayed there, every test would find a stray file.
    void SetUp() override {
        TreeSpec spec;
        spec.areas = 2;
        spec.packets = 1;
        spec.per_packet = 4;
        e = write_tree(tmp.path(), spec);
        const ScannedPacket in = scan_packet(tmp.read("in/00000001.pkt"));
        ASSERT_EQ(in.messages.size(), 4u);
        for (const ScannedMessage& m : in.messages) texts.push_back(m.text);
        fs::remove(tmp / "in/00000001.pkt");
        tmp.make_dir("msg/a0");
        tmp.make_dir("msg/a1");
        tmp.make_dir("out");
    }

    // The *.MSG file a toss of message `id` leaves.
    std::string stored(unsigned id) const {
        ftn::StoredMessageHeader h;
        h.subject = "Crash test " + std::to_string(id);
        h.attributes = ftn::stored_msg::kAttrSent;
        const ftn::StoredMessageBytes b = ftn::serialize_stored_header(h);
        // The closing NUL is what makes the file whole for the checker; the text carries the
        // marker by which it finds the message. The header's content matters only when there is a
        // reference to compare with.
        return std::string(b.begin(), b.end()) + texts[id] + '\0';
    }
    void store(unsigned id, const std::string& name) {
        // Even ids belong to area 0 and odd ones to area 1, so message 3 goes to msg/a1. In the
        // other directory it would be damage, not a stored copy.
        tmp.write("msg/a" + std::to_string(id % 2) + "/" + name, stored(id));
    }

    ftn_test::PackedMessageSpec forwarded(unsigned id) const {
        ftn_test::PackedMessageSpec m;
        m.text = texts[id];
        return m;
    }
    // The downlink's packet holding these messages whole.
    ftn_test::PacketBuilder downlink_packet(std::initializer_list<unsigned> ids) const {
        ftn_test::PacketBuilder p(ftn_test::header_spec(ftn::pkt::kType22, {2, 250, 10, 0}, {2, 250, 2, 0}));
        for (unsigned id : ids) p.add(forwarded(id));
        return p;
    }

    void write_dupe_file(const std::string& name, std::initializer_list<unsigned> ids) {
        std::string bytes;
        // Each id adds 9 bytes, so {0, 2} gives a file of 18 bytes.
        for (unsigned id : ids) bytes += msgid_dupe_entry(e.msgid_origin, e.messages[id].serial);
        tmp.write(name, bytes);
    }

    // What a clean run leaves: each message stored once, its key kept, forwarded once.
    void leave_clean_run() {
        // The file numbers are free: the checker looks at the .msg ending and at the marker in the
        // text, so both areas can use the same names.
        store(0, "3.msg");
        store(2, "4.msg");
        store(1, "3.msg");
        store(3, "4.msg");
        write_dupe_file("a0.dup", {0, 2});
        write_dupe_file("a1.dup", {1, 3});
        // The name is the link's net and node in hexadecimal: net 250 is 00fa and node 2 is 0002.
        downlink_packet({0, 1, 2, 3}).write(tmp / "out/00fa0002.out");
    }

    ftn_test::ScratchDir tmp;
    Expectation e;
    // By message id, which is the message's position in the inbound packet.
    std::vector<std::string> texts;
};

TEST_F(ImportCheck, TheTreeOfACleanRunIsClean) {
    leave_clean_run();
    const CheckResult r = check_tree(tmp.path(), e);
    // Prints every kept reason, so that a failure tells which check objected and not only that the
    // tree was not clean.
    for (std::size_t k = 0; k < kFaultKinds; ++k)
        for (const std::string& why : r.reasons[k]) ADD_FAILURE() << fault_name(Fault(k)) << ": " << why;
    EXPECT_TRUE(r.clean());
}

TEST_F(ImportCheck, CountsADoubledMessageAndACutPacket) {
    leave_clean_run();
    store(2, "5.msg");  // message 2 tossed again after a kill
    const std::string whole = downlink_packet({0, 1, 2, 3}).bytes(false);
    // The packet is built without its terminator, so all 20 bytes come off message 3. The one cut
    // shows up as two faults: the file is damaged and message 3 is lost for the link, while
    // messages 0 to 2 still count as sent.
    tmp.write("out/00fa0002.out", whole.substr(0, whole.size() - 20));  // message 3 cut short

    const CheckResult r = check_tree(tmp.path(), e);
    EXPECT_EQ(r.count(Fault::doubled_in_base), 1u);
    EXPECT_EQ(r.count(Fault::damaged), 1u);
    EXPECT_EQ(r.count(Fault::lost_in_packets), 1u);
    ASSERT_EQ(r.reasons[std::size_t(Fault::lost_in_packets)].size(), 1u);
    // The space after the number keeps a longer id, such as 30, from matching.
    EXPECT_NE(r.reasons[std::size_t(Fault::lost_in_packets)][0].find("message 3 "), std::string::npos);
    EXPECT_EQ(r.count(Fault::lost_in_base), 0u);
    EXPECT_EQ(r.count(Fault::doubled_in_packets), 0u);
    EXPECT_EQ(r.count(Fault::dupe_file), 0u);
}

TEST_F(ImportCheck, APacketEndingWithoutItsTerminatorIsDamaged) {
    leave_clean_run();
    // All four messages are whole here, so the missing terminator is the only fault and nothing is
    // lost.
    tmp.write("out/00fa0002.out", downlink_packet({0, 1, 2, 3}).bytes(false));
    const CheckResult r = check_tree(tmp.path(), e);
    EXPECT_EQ(r.count(Fault::damaged), 1u);
    EXPECT_EQ(r.count(Fault::lost_in_packets), 0u);
}

TEST_F(ImportCheck, AMessageSentTwiceIsDoubledInPackets) {
    leave_clean_run();
    downlink_packet({0, 1, 2, 1, 3}).write(tmp / "out/00fa0002.out");
    const CheckResult r = check_tree(tmp.path(), e);
    EXPECT_EQ(r.count(Fault::doubled_in_packets), 1u);
    // Adds up all kinds, to show that a doubled message does not also count as damage or as a
    // loss.
    unsigned all = 0;
    for (unsigned n : r.counts) all += n;
    EXPECT_EQ(all, 1u) << "nothing else is wrong";
}

TEST_F(ImportCheck, ADupeCopyOfAMessageNeverStoredIsALoss) {
    leave_clean_run();
    // This one event touches three checks: the message has no stored copy, its dupe copy stands
    // for nothing stored, and its key is in the dupe file without it. The downlink's packet still
    // holds the message, so nothing is lost there.
    fs::remove(tmp / "msg/a0/4.msg");  // message 2: its key was kept, the message not
    tmp.make_dir("bad");
    ftn_test::PacketBuilder dupe(
        ftn_test::header_spec(ftn::pkt::kType2Plus, {2, 250, 1, 0}, {2, 250, 10, 0}));
    dupe.add(forwarded(2)).write(tmp / "bad/00000001.dkt");

    const CheckResult r = check_tree(tmp.path(), e);
    EXPECT_EQ(r.count(Fault::lost_in_base), 1u);
    EXPECT_EQ(r.count(Fault::bad_mail), 1u);
    EXPECT_EQ(r.count(Fault::dupe_file), 1u);  // the key of a message not stored
    EXPECT_NE(r.reasons[std::size_t(Fault::lost_in_base)][0].find("taken for a dupe"), std::string::npos);
}

TEST_F(ImportCheck, HalfWrittenMessageFilesAreDamagedAndTheirMessagesLost) {
    leave_clean_run();
    // The two cut files in a0 come on top of whole copies and cost no message. The one in a1
    // replaces the only copy of message 3, which is therefore also lost and leaves its key without
    // a message.
    tmp.write("msg/a0/5.msg", "");                        // created, nothing written yet
    tmp.write("msg/a0/6.msg", stored(0).substr(0, 100));  // the header cut
    const std::string s = stored(3);
    tmp.write("msg/a1/4.msg", s.substr(0, s.size() - 10));  // no NUL yet
    const CheckResult r = check_tree(tmp.path(), e);
    EXPECT_EQ(r.count(Fault::damaged), 3u);
    const std::vector<std::string>& why = r.reasons[std::size_t(Fault::damaged)];
    // Three is also the default number of reasons kept, so a fourth damaged file in this test
    // would be counted but have no reason to compare. The order below follows from areas scanned
    // by index and names sorted within each.
    ASSERT_EQ(why.size(), 3u);
    EXPECT_EQ(why[0], "msg/a0/5.msg: 0 bytes, shorter than a message header");
    EXPECT_EQ(why[1], "msg/a0/6.msg: 100 bytes, shorter than a message header");
    EXPECT_EQ(why[2], "msg/a1/4.msg: no NUL after its text, half-written");
    EXPECT_EQ(r.count(Fault::lost_in_base), 1u);
    EXPECT_EQ(r.count(Fault::dupe_file), 1u);  // message 3's key without the message
}

TEST_F(ImportCheck, ACopyUnlikeTheReferenceIsDamaged) {
    leave_clean_run();
    const Reference ref = take_reference(tmp.path(), e);
    std::string s = stored(1);
    // Changes a header byte and leaves the text alone, so the marker is still found and the file
    // still counts as stored. Only the comparison with the reference can notice it, as the last
    // check shows by leaving the reference out.
    s[ftn::stored_msg::kSubject] = 'X';
    tmp.write("msg/a1/3.msg", s);
    const CheckResult r = check_tree(tmp.path(), e, &ref);
    EXPECT_EQ(r.count(Fault::damaged), 1u);
    EXPECT_EQ(check_tree(tmp.path(), e).count(Fault::damaged), 0u);
}

TEST_F(ImportCheck, APacketLeftInInboundIsStray) {
    leave_clean_run();
    // An empty file will do, since the inbound check goes by names and never opens a file.
    tmp.write("in/00000001.pkt", "");
    EXPECT_EQ(check_tree(tmp.path(), e).count(Fault::stray), 1u);
}

TEST(PacketScan, ReadsOnAfterUnreadableBytes) {
    ftn_test::PackedMessageSpec m;
    m.text = "first";
    ftn_test::PacketBuilder p;
    // Starts with 02 as a packed message does, but the next byte is not the 00 that should follow.
    // The scan has to report the whole piece as one damage and find the message behind it.
    p.add(m).add_raw("\x02garbage");
    m.text = "second";
    p.add(m);
    const ScannedPacket s = scan_packet(p.bytes());
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[1].text, "second");
    EXPECT_EQ(s.damage.size(), 1u);
}

TEST(PacketScan, AWholePacketHasNoDamage) {
    ftn_test::PackedMessageSpec m;
    const ScannedPacket s = scan_packet(ftn_test::PacketBuilder().add(m).add(m).bytes());
    EXPECT_EQ(s.messages.size(), 2u);
    EXPECT_TRUE(s.damage.empty());
}

// Three unsent local messages in one area, for both links.
class ExportCheck : public ::testing::Test {
protected:
    void SetUp() override {
        TreeSpec spec;
        spec.mode = Mode::export_local;
        spec.areas = 1;
        spec.local_messages = 3;
        e = write_tree(tmp.path(), spec);
        tmp.make_dir("out");
    }

    void mark_sent(unsigned id) {
        // Starts from the original and not from the file on disk, so that the result differs from
        // it by the Sent bit alone. The checker compares the whole file and would call any other
        // change damage.
        std::string sent = e.messages[id].original;
        sent[ftn::stored_msg::kAttributes] |= char(ftn::stored_msg::kAttrSent);
        tmp.write(e.messages[id].file, sent);
    }

    // A link's packet with these messages, as the export writes them.
    void send(const std::string& packet, std::initializer_list<unsigned> ids) {
        ftn_test::PacketBuilder p;
        for (unsigned id : ids) {
            const std::string& file = e.messages[id].original;
            ftn_test::PackedMessageSpec m;
            // Turns a stored file into packed text: the area line goes in front, the header is
            // left out, and the last -1 drops the closing NUL, which is not part of the text. The
            // marker comes along with the text.
            m.text = "AREA:CRASH.A0\r" + file.substr(ftn::stored_msg::kHeaderSize,
                                                     file.size() - ftn::stored_msg::kHeaderSize - 1);
            p.add(m);
        }
        p.write(tmp / packet);
    }

    ftn_test::ScratchDir tmp;
    Expectation e;
};

TEST_F(ExportCheck, TheTreeOfACleanRunIsClean) {
    for (unsigned id : {0u, 1u, 2u}) mark_sent(id);
    send("out/00fa0002.out", {0, 1, 2});
    send("out/00fa0003.out", {0, 1, 2});
    EXPECT_TRUE(check_tree(tmp.path(), e).clean());
}

TEST_F(ExportCheck, CountsAMessageNotMarkedSentAndOneSentTwice) {
    mark_sent(0);
    // The file of message 1 is still its original, byte for byte, which counts as a missing mark
    // and not as damage.
    mark_sent(2);  // message 1 stays unsent
    send("out/00fa0002.out", {0, 1, 2});
    // Message 2 is doubled for this link only, so the count is 1 although the other link got it
    // too.
    send("out/00fa0003.out", {0, 1, 2, 2});
    const CheckResult r = check_tree(tmp.path(), e);
    EXPECT_EQ(r.count(Fault::sent_mark), 1u);
    EXPECT_EQ(r.count(Fault::doubled_in_packets), 1u);
    EXPECT_EQ(r.count(Fault::lost_in_base), 0u);
    EXPECT_EQ(r.count(Fault::lost_in_packets), 0u);
    EXPECT_EQ(r.count(Fault::damaged), 0u);
}

TEST_F(ExportCheck, AMessageMarkedSentThatWentNowhereIsCounted) {
    for (unsigned id : {0u, 1u, 2u}) mark_sent(id);
    // Message 1 is missing from both packets, giving a loss for each link but a single wrong mark,
    // as the mark is judged by message. Had one link received it, there would be one loss and no
    // wrong mark.
    send("out/00fa0002.out", {0, 2});
    send("out/00fa0003.out", {0, 2});
    const CheckResult r = check_tree(tmp.path(), e);
    EXPECT_EQ(r.count(Fault::lost_in_packets), 2u);  // once for each link
    EXPECT_EQ(r.count(Fault::sent_mark), 1u);
}

TEST_F(ExportCheck, AFileGoneIsLost) {
    for (unsigned id : {0u, 1u, 2u}) mark_sent(id);
    send("out/00fa0002.out", {0, 1, 2});
    send("out/00fa0003.out", {0, 1, 2});
    // Both packets still hold the message, so the loss is in the base alone.
    std::filesystem::remove(tmp / e.messages[1].file);
    EXPECT_EQ(check_tree(tmp.path(), e).count(Fault::lost_in_base), 1u);
}

}  // namespace
}  // namespace crash
