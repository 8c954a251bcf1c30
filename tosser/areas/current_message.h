#pragma once
// The message in hand: filled by every reader of inbound mail and by the base drivers'
// exports, read by the dispatcher, the drivers' imports and the packet writers.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common/ftn_address.h"
#include "common/le_fields.h"
#include "common/packet_format.h"
#include "tosser/areas/message_header_format.h"

namespace platform {
class SharedFile;
}

namespace qir {

struct AreaRecord;

// Bits of `kind_flags`.
namespace kind_flag {
constexpr std::uint16_t kEchomail = 0x0004;
constexpr std::uint16_t kNetmail = 0x0008;
constexpr std::uint16_t kScanned = 0x0040;     // a base's exporter is not to send it again
constexpr std::uint16_t kNewsScanned = 0x0800;  // set with kScanned by the news and QWK readers
}  // namespace kind_flag

// `area_tag`, `subject`, `from_name` and `to_name` were 128-byte buffers; no filler puts
// more than this many characters into them.
constexpr std::size_t kLongFieldChars = 127;
// `text` is one 65,535-byte buffer, its NUL included.
constexpr std::size_t kTextBufferSize = 65535;
constexpr std::size_t kTextMaxChars = kTextBufferSize - 1;

// The tag that netmail goes by.
constexpr std::string_view kNetmailTag = "*NETMAIL*";

struct MessageHeader {
    std::string hdr_from;     // at most 35 characters are kept
    std::string hdr_to;       // likewise
    std::string hdr_subject;  // at most 63; filled by the drivers that need it
    std::uint16_t orig_point = 0;
    std::uint16_t text_length = 0;
    std::uint32_t text_offset = 0;
    std::string date_text;  // the FTS-0001 form, 19 characters when well formed
    std::uint16_t times_read = 0;
    std::uint16_t dest_node = 0;
    std::uint16_t orig_node = 0;
    std::uint16_t cost = 0;
    std::uint16_t orig_net = 0;
    std::uint16_t dest_net = 0;
    std::array<std::uint8_t, 4> arrival_date{};  // year's low byte, month, day, 0
    std::uint16_t kind_flags = 0;
    std::uint16_t dest_zone = 0;
    std::uint16_t orig_zone = 0;
    std::uint16_t attributes = 0;
    std::uint16_t dest_point = 0;
};

// The addresses of a header as FTN addresses, and back.
ftn::FtnAddress orig_address(const MessageHeader& h);
ftn::FtnAddress dest_address(const MessageHeader& h);
void set_orig_address(MessageHeader& h, const ftn::FtnAddress& a);
void set_dest_address(MessageHeader& h, const ftn::FtnAddress& a);

using MessageHeaderBytes = std::array<std::uint8_t, msg_header::kSize>;

// Field by field at the fixed offsets; texts NUL-terminated and zero-filled within their
// fields (a longer text is cut to its field).
MessageHeaderBytes serialize_message_header(const MessageHeader& h);
// Bytes past the end of `b` read as zero.
MessageHeader parse_message_header(ftn::Bytes b);

struct CurrentMessage {
    std::string area_tag;
    std::string subject;
    std::string from_name;
    std::string to_name;
    MessageHeader header;
    std::string text;  // the part in hand, at most kTextMaxChars

    // Context of the message.
    AreaRecord* current_area = nullptr;
    std::uint8_t packet_kind = ftn::pkt::kType22;
    platform::SharedFile* inbound_file = nullptr;  // owned by the inbound scan
    std::uint32_t msg_start = 0;
    std::uint32_t msg_end = 0;
    // For a continuation part, the offsets of what stands before the message's first text
    // byte (fixed part, strings, AREA line), so that a bad-mail copy of the part is still a
    // whole packed message; both 0 for a first part.
    std::uint32_t part_lead_start = 0;
    std::uint32_t part_lead_end = 0;
    // Where the reader goes on in the inbound file: a run that stopped finished the
    // messages before it. 0: from the first message.
    std::uint32_t resume_at = 0;
    // Where the header lines of the Type 3 packet being read end: a bad-mail copy of one of
    // its messages begins with them in place of a 58-byte header. 0 for any other input.
    std::uint32_t type3_header_end = 0;
    std::string packet_name;  // at most 27 characters
    bool no_bad_copy = false;
    // msg_start to msg_end of the inbound file hold the message as a packed message (a Type
    // 2 packet's). A reader of another kind clears it, and a bad-mail copy is then made from
    // the record instead.
    bool packed_in_inbound = true;
    // Set by the per-message export when no link could take the message: its base keeps
    // it unsent for a later run.
    bool keep_unsent = false;
    // The header of the packet being read, kept as it came until the next packet.
    std::array<std::uint8_t, ftn::pkt::kHeaderSize> packet_header{};
};

// The date text as seconds since 1970 UTC, the text taken as local time (TZ honoured).
// Fields at fixed places: day 0, month name 3 ("Jan".."Dec", exact case), two-digit year
// 7 (as full_year_of reads it), hours 11, minutes 14, seconds 17. A month name that is none
// of the twelve is taken as January.
std::int64_t date_to_time(const MessageHeader& h);

// A date text's two-digit year as FTN software reads it where it becomes a full year:
// 80-99 as 1980-1999, 00-79 as 2000-2079. Larger numbers (a damaged text) stay as given
// plus 1900, so a caller that cuts it to a field still sees it out of range.
unsigned full_year_of(unsigned two_digit_year);

// The wall-clock time that a date text names, in seconds since 1970 as if that wall clock
// ran on UTC (how JAM bases keep dates), whatever zone this machine runs in. Fields as
// date_to_time reads them; a time before 1970 gives 0. gmtime() of it gives the fields back.
std::uint32_t wall_clock_seconds_of(std::string_view date_text);
// The same count for a moment: the local wall-clock time at `t`.
std::uint32_t wall_clock_seconds_at(const std::tm& local);

// The date text's fields read at their fixed places (day 0, month name 3, year 7 as
// full_year_of gives it, hours 11, minutes 14, seconds 17). A month name that is none of
// the twelve gives month 0.
struct DateFields {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
DateFields date_fields_of(std::string_view date_text);

// True when the text has the FTS-0001 shape: digit, digit, blank, three letters, blank,
// digit, digit, blank, blank, digit, digit, colon, digit, digit, colon, digit, digit.
bool date_has_fts_shape(std::string_view date_text);
// The FTS-0001 date text of a local time: "%02u %3.3s %02u  %02u:%02u:%02u".
std::string fts_date_text(const std::tm& local);
// `arrival_date` for a local time: year's low byte, month 1-12, day, 0.
std::array<std::uint8_t, 4> arrival_date_of(const std::tm& local);

}  // namespace qir
