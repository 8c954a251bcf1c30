/*
 * Converts the header of the message in hand to and from its fixed byte layout, and its date text
 * to and from times and separate fields. The date readers share one tolerant number parser working
 * at fixed columns, so a damaged text still yields values instead of an error; only the shape
 * check rejects one. Two kinds of seconds count come out: one honours the local time zone, the
 * other treats the wall clock as UTC.
 */
#include "tosser/areas/current_message.h"

#include <cstdio>
#include <cstring>

#include "tosser/core/text_format.h"

namespace qir {

using namespace msg_header;

ftn::FtnAddress orig_address(const MessageHeader& h) {
    return {h.orig_zone, h.orig_net, h.orig_node, h.orig_point};
}

ftn::FtnAddress dest_address(const MessageHeader& h) {
    return {h.dest_zone, h.dest_net, h.dest_node, h.dest_point};
}

void set_orig_address(MessageHeader& h, const ftn::FtnAddress& a) {
    h.orig_zone = a.zone;
    h.orig_net = a.net;
    h.orig_node = a.node;
    h.orig_point = a.point;
}

void set_dest_address(MessageHeader& h, const ftn::FtnAddress& a) {
    h.dest_zone = a.zone;
    h.dest_net = a.net;
    h.dest_node = a.node;
    h.dest_point = a.point;
}

// The offsets are explicit, so the order of the calls does not matter, but parse_message_header
// must name the same offset and width for each field. dupe_key takes a CRC of these bytes for a
// message without a MSGID, so a changed layout also changes the keys of such messages and they no
// longer match those already in the dupe files.
MessageHeaderBytes serialize_message_header(const MessageHeader& h) {
    MessageHeaderBytes b{};
    ftn::put_fixed(b, kFrom, kFromWidth, h.hdr_from);
    ftn::put_fixed(b, kTo, kToWidth, h.hdr_to);
    ftn::put_fixed(b, kSubject, kSubjectWidth, h.hdr_subject);
    ftn::put_u16(b, kOrigPoint, h.orig_point);
    ftn::put_u16(b, kTextLength, h.text_length);
    ftn::put_u32(b, kTextOffset, h.text_offset);
    ftn::put_fixed(b, kDate, kDateWidth, h.date_text);
    ftn::put_u16(b, kTimesRead, h.times_read);
    ftn::put_u16(b, kDestNode, h.dest_node);
    ftn::put_u16(b, kOrigNode, h.orig_node);
    ftn::put_u16(b, kCost, h.cost);
    ftn::put_u16(b, kOrigNet, h.orig_net);
    ftn::put_u16(b, kDestNet, h.dest_net);
    for (std::size_t i = 0; i < h.arrival_date.size(); ++i)
        ftn::put_u8(b, kArrivalDate + i, h.arrival_date[i]);
    ftn::put_u16(b, kKindFlags, h.kind_flags);
    ftn::put_u16(b, kDestZone, h.dest_zone);
    ftn::put_u16(b, kOrigZone, h.orig_zone);
    ftn::put_u16(b, kAttributes, h.attributes);
    ftn::put_u16(b, kDestPoint, h.dest_point);
    return b;
}

MessageHeader parse_message_header(ftn::Bytes b) {
    MessageHeader h;
    h.hdr_from = ftn::get_fixed(b, kFrom, kFromWidth);
    h.hdr_to = ftn::get_fixed(b, kTo, kToWidth);
    h.hdr_subject = ftn::get_fixed(b, kSubject, kSubjectWidth);
    h.orig_point = ftn::get_u16(b, kOrigPoint);
    h.text_length = ftn::get_u16(b, kTextLength);
    h.text_offset = ftn::get_u32(b, kTextOffset);
    h.date_text = ftn::get_fixed(b, kDate, kDateWidth);
    h.times_read = ftn::get_u16(b, kTimesRead);
    h.dest_node = ftn::get_u16(b, kDestNode);
    h.orig_node = ftn::get_u16(b, kOrigNode);
    h.cost = ftn::get_u16(b, kCost);
    h.orig_net = ftn::get_u16(b, kOrigNet);
    h.dest_net = ftn::get_u16(b, kDestNet);
    for (std::size_t i = 0; i < h.arrival_date.size(); ++i)
        h.arrival_date[i] = ftn::get_u8(b, kArrivalDate + i);
    h.kind_flags = ftn::get_u16(b, kKindFlags);
    h.dest_zone = ftn::get_u16(b, kDestZone);
    h.orig_zone = ftn::get_u16(b, kOrigZone);
    h.attributes = ftn::get_u16(b, kAttributes);
    h.dest_point = ftn::get_u16(b, kDestPoint);
    return h;
}

namespace {

// atoi at a fixed place: leading blanks, then digits. Capped so that a run of digits in a
// damaged date cannot overflow.
int number_at(std::string_view s, std::size_t pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    long v = 0;
    // Digits are still consumed once v reaches 1000000 but no longer added, so the result is at
    // most 9999999 and fits an int. With no digit at the place, or a place past the end, the
    // result is 0.
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos)
        if (v < 1000000) v = v * 10 + (s[pos] - '0');
    return int(v);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::int64_t date_to_time(const MessageHeader& h) {
    const std::string_view d = h.date_text;
    int month = 0;
    // substr throws when its start lies past the end, and a month name needs columns 3 to 5, so a
    // shorter text keeps January.
    if (d.size() >= 6) {
        for (int i = 0; i < 12; ++i)
            if (d.substr(3, 3) == english_month(i)) month = i;
    }
    std::tm t{};
    t.tm_mday = number_at(d, 0);
    t.tm_mon = month;
    // tm_year counts from 1900: "26" becomes 2026 and is stored as 126.
    t.tm_year = int(full_year_of(unsigned(number_at(d, 7)))) - 1900;
    t.tm_hour = number_at(d, 11);
    t.tm_min = number_at(d, 14);
    t.tm_sec = number_at(d, 17);
    // Leaves it to mktime to decide whether daylight saving time applied at that local time.
    // mktime also carries fields that are out of range, so day 0 becomes the last day of the month
    // before.
    t.tm_isdst = -1;
    return std::int64_t(std::mktime(&t));
}

unsigned full_year_of(unsigned yy) { return yy < 80 ? 2000 + yy : 1900 + yy; }

std::uint32_t wall_clock_seconds_at(const std::tm& local) {
    std::tm t = local;
    // timegm takes the fields as UTC, so 1 January 1970 01:00:00 gives 3600 in any time zone. It
    // may normalise the struct it is given, hence the copy.
    const std::int64_t s = std::int64_t(timegm(&t));
    return s < 0 ? 0 : s > std::int64_t(0xFFFFFFFFu) ? 0xFFFFFFFFu : std::uint32_t(s);
}

std::uint32_t wall_clock_seconds_of(std::string_view date_text) {
    const DateFields f = date_fields_of(date_text);
    std::tm t{};
    t.tm_mday = int(f.day);
    // Fields count months from 1 with 0 for an unknown name, while tm_mon counts from 0: March is
    // 3 there and 2 here, and an unknown name becomes January as in date_to_time.
    t.tm_mon = f.month == 0 ? 0 : int(f.month) - 1;
    t.tm_year = int(f.year) - 1900;
    t.tm_hour = int(f.hour);
    t.tm_min = int(f.minute);
    t.tm_sec = int(f.second);
    return wall_clock_seconds_at(t);
}

// Unlike date_to_time, this leaves an unknown month name visible as 0, so a caller can tell it
// from January. Day and time are passed on as read, without a range check.
DateFields date_fields_of(std::string_view d) {
    DateFields f;
    if (d.size() >= 6) {
        for (int i = 0; i < 12; ++i)
            if (d.substr(3, 3) == english_month(i)) f.month = unsigned(i + 1);
    }
    f.day = unsigned(number_at(d, 0));
    f.year = full_year_of(unsigned(number_at(d, 7)));
    f.hour = unsigned(number_at(d, 11));
    f.minute = unsigned(number_at(d, 14));
    f.second = unsigned(number_at(d, 17));
    return f;
}

bool date_has_fts_shape(std::string_view d) {
    // d: digit, l: letter; other characters stand for themselves.
    static constexpr std::string_view kShape = "dd lll dd  dd:dd:dd";
    if (d.size() < kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char want = kShape[i];
        // Only the kind of character is tested, so "99 Xyz 99  99:99:99" passes. A day padded with
        // a blank fails here although number_at reads it, and anything after the 19th character is
        // ignored.
        if (want == 'd' ? !is_digit(d[i]) : want == 'l' ? !is_letter(d[i]) : d[i] != want)
            return false;
    }
    return true;
}

std::string fts_date_text(const std::tm& t) {
    char buf[32];
    // 5 March 2026, 14:07:09 gives "05 Mar 26  14:07:09", which puts each field at the column the
    // readers above expect. The century is dropped, so full_year_of restores the year only for
    // 1980 to 2079.
    std::snprintf(buf, sizeof buf, "%02u %3.3s %02u  %02u:%02u:%02u", unsigned(t.tm_mday),
                  english_month(t.tm_mon), unsigned((t.tm_year + 1900) % 100),
                  unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec));
    return buf;
}

std::array<std::uint8_t, 4> arrival_date_of(const std::tm& t) {
    // For 5 March 2026 this gives {234, 3, 5, 0}, since 2026 is 0x7EA and its low byte is 0xEA.
    return {std::uint8_t((t.tm_year + 1900) & 0xFF), std::uint8_t(t.tm_mon + 1),
            std::uint8_t(t.tm_mday), 0};
}

}  // namespace qir
