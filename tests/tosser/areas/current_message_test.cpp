/*
 * Pins down the stored message header and the date handling around it. A header is filled with
 * distinct values, serialized to 190 bytes and checked at fixed offsets, then parsed back. The
 * date tests turn header date texts into times under a chosen time zone, check which texts have
 * the expected shape, and write a broken-down time as text and as arrival date bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/le_fields.h"
#include "tosser/areas/current_message.h"

namespace qir {
namespace {

TEST(MessageHeader, EveryFieldSitsAtItsOffset) {
    static_assert(std::tuple_size_v<MessageHeaderBytes> == 190);
    MessageHeader h;
    h.hdr_from = "From Name";
    h.hdr_to = "To Name";
    h.hdr_subject = "Short subject";
    // Every number differs from the others, so two fields exchanged in the layout show up as a
    // wrong value at an offset.
    h.orig_point = 0x0101;
    h.text_length = 0x0202;
    h.text_offset = 0x03030303;
    h.date_text = "01 Jan 94  00:00:00";
    h.times_read = 0x0404;
    h.dest_node = 0x0505;
    h.orig_node = 0x0606;
    h.cost = 0x0707;
    h.orig_net = 0x0808;
    h.dest_net = 0x0909;
    // 0xEA is the low byte of 2026 (0x7EA); month, day and a zero byte follow, as arrival_date_of
    // lays them out.
    h.arrival_date = {0xEA, 12, 23, 0};
    h.kind_flags = 0x0A0A;
    h.dest_zone = 0x0B0B;
    h.orig_zone = 0x0C0C;
    h.attributes = 0x0D0D;
    h.dest_point = 0x0E0E;
    const MessageHeaderBytes b = serialize_message_header(h);
    EXPECT_EQ(ftn::get_fixed(b, 0, 36), "From Name");
    EXPECT_EQ(ftn::get_fixed(b, 36, 36), "To Name");
    EXPECT_EQ(ftn::get_fixed(b, 72, 64), "Short subject");
    const std::pair<std::size_t, std::uint16_t> words[] = {
        {136, 0x0101}, {138, 0x0202}, {164, 0x0404}, {166, 0x0505}, {168, 0x0606},
        {170, 0x0707}, {172, 0x0808}, {174, 0x0909}, {180, 0x0A0A}, {182, 0x0B0B},
        {184, 0x0C0C}, {186, 0x0D0D}, {188, 0x0E0E}};
    for (auto [off, v] : words) EXPECT_EQ(ftn::get_u16(b, off), v) << "offset " << off;
    EXPECT_EQ(ftn::get_u32(b, 140), 0x03030303u);
    EXPECT_EQ(ftn::get_fixed(b, 144, 20), "01 Jan 94  00:00:00");
    EXPECT_EQ(b[176], 0xEA);
    EXPECT_EQ(b[177], 12);
    EXPECT_EQ(b[178], 23);
    EXPECT_EQ(b[179], 0);
    // Texts are cut to their fields and zero-filled, so no stale byte reaches a CRC.
    h.hdr_subject = std::string(100, 'S');
    const MessageHeaderBytes cut = serialize_message_header(h);
    // The subject field is 64 bytes long but keeps 63 characters, so its last byte, at 135, stays
    // zero and the next field at 136 is untouched.
    EXPECT_EQ(ftn::get_fixed(cut, 72, 64), std::string(63, 'S'));
    EXPECT_EQ(cut[135], 0);
    EXPECT_EQ(ftn::get_u16(cut, 136), 0x0101);
    EXPECT_EQ(parse_message_header(cut).dest_point, 0x0E0E);
    EXPECT_EQ(parse_message_header(b).hdr_from, "From Name");
}

class DateToTime : public ::testing::Test {
protected:
    // TZ belongs to the whole process, so it is set to UTC after each test, or the last zone used
    // would leak into later ones.
    void TearDown() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    static std::int64_t at(const char* tz, const char* date) {
        setenv("TZ", tz, 1);
        // tzset makes the C library take up the changed TZ before the conversion relies on it.
        tzset();
        MessageHeader h;
        h.date_text = date;
        return date_to_time(h);
    }
};

TEST_F(DateToTime, TakesTheDateAsLocalTime) {
    EXPECT_EQ(at("UTC0", "01 Jan 94  00:00:00"), 757382400);
    // Five hours west of UTC: local midnight is 05:00 UTC.
    EXPECT_EQ(at("EST5EDT", "01 Jan 94  00:00:00"), 757382400 + 5 * 3600);
    EXPECT_EQ(at("UTC0", "23 Dec 26  01:30:18"), 1797989418);  // 2026, not 1926
    // Two digits are read as FTN software reads them: 80-99 the 1900s, 00-79 the 2000s.
    setenv("TZ", "UTC0", 1);
    tzset();
    MessageHeader h;
    h.date_text = "15 Jun 05  12:00:00";
    // With TZ at UTC the local time equals UTC, so gmtime_r must give back the fields of the text.
    // tm_mon counts from 0, so 5 is June.
    const std::time_t t = std::time_t(date_to_time(h));
    std::tm tm{};
    gmtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2005);
    EXPECT_EQ(tm.tm_mon, 5);
    EXPECT_EQ(tm.tm_mday, 15);
    EXPECT_EQ(tm.tm_hour, 12);
}

TEST_F(DateToTime, MonthNamesAreExactCaseAndUnknownOnesMeanJanuary) {
    EXPECT_EQ(at("UTC0", "01 jan 94  00:00:00"), at("UTC0", "01 Jan 94  00:00:00"));
    // An unknown month gives the same time as January; February, 31 days later, shows that a known
    // name does count.
    EXPECT_EQ(at("UTC0", "01 Xyz 94  00:00:00"), 757382400);
    EXPECT_EQ(at("UTC0", "01 Feb 94  00:00:00"), 757382400 + 31 * 86400);
    // Damaged texts give some time, never a crash.
    at("UTC0", "");
    at("UTC0", "99999999999999999999");
}

// Only the kind of character at each position matters, not its meaning: "dec" passes here although
// date_to_time knows month names in exact case only.
TEST(DateText, ShapeIsCheckedPositionByPosition) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"01 Jan 94  00:00:00", true},
        {"23 dec 26  23:59:59", true},
        {"1 Jan 94  00:00:00", false},   // one-digit day
        {"01 Jan 94 00:00:00", false},   // a single blank before the time
        {"01 Jan 94  00:00:0", false},   // short
        {"01 J4n 94  00:00:00", false},  // a digit where a letter belongs
        {"01-Jan-94  00:00:00", false},
        {"Mon, 5 Dec", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(date_has_fts_shape(c.text), c.ok) << c.text;
}

TEST(DateText, IsWrittenInTheFts0001Form) {
    // tm counts months from 0 and years from 1900, so 2 and 105 mean March 2005. The text takes
    // the last two digits of the year and pads each number to two.
    std::tm t{};
    t.tm_mday = 3;
    t.tm_mon = 2;
    t.tm_year = 105;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(fts_date_text(t), "03 Mar 05  09:05:07");
    const auto a = arrival_date_of(t);
    // The year is kept as its low byte, 2005 & 0xFF = 213, and the month counts from 1, unlike
    // tm_mon.
    EXPECT_EQ(a[0], std::uint8_t(2005 & 0xFF));
    EXPECT_EQ(a[1], 3);
    EXPECT_EQ(a[2], 3);
    EXPECT_EQ(a[3], 0);
}

}  // namespace
}  // namespace qir
