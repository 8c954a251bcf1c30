#pragma once
// The stored-message (*.MSG) file of FTS-0001: a 190-byte header followed by the text.
// The tosser's *.MSG driver and the router's file-attach messages both use it.
#include <array>
#include <cstdint>
#include <string>

#include "common/le_fields.h"

namespace ftn {

namespace stored_msg {
constexpr std::size_t kHeaderSize = 190;
constexpr std::size_t kFrom = 0, kFromWidth = 36;
constexpr std::size_t kTo = 36, kToWidth = 36;
constexpr std::size_t kSubject = 72, kSubjectWidth = 72;
constexpr std::size_t kDate = 144, kDateWidth = 20;
constexpr std::size_t kTimesRead = 164;
constexpr std::size_t kDestNode = 166;
constexpr std::size_t kOrigNode = 168;
constexpr std::size_t kCost = 170;
constexpr std::size_t kOrigNet = 172;
constexpr std::size_t kDestNet = 174;
constexpr std::size_t kDestZone = 176;
constexpr std::size_t kOrigZone = 178;
constexpr std::size_t kDestPoint = 180;
constexpr std::size_t kOrigPoint = 182;
constexpr std::size_t kReplyTo = 184;
constexpr std::size_t kAttributes = 186;
constexpr std::size_t kNextReply = 188;
static_assert(kNextReply + 2 == kHeaderSize);

// FTS-0001 attribute bits.
constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrCrash = 0x0002;
constexpr std::uint16_t kAttrReceived = 0x0004;
constexpr std::uint16_t kAttrSent = 0x0008;
constexpr std::uint16_t kAttrFileAttached = 0x0010;
constexpr std::uint16_t kAttrInTransit = 0x0020;
constexpr std::uint16_t kAttrOrphan = 0x0040;
constexpr std::uint16_t kAttrKillSent = 0x0080;
constexpr std::uint16_t kAttrLocal = 0x0100;
constexpr std::uint16_t kAttrHold = 0x0200;
constexpr std::uint16_t kAttrFileRequest = 0x0800;
constexpr std::uint16_t kAttrReturnReceiptRequest = 0x1000;
}  // namespace stored_msg

struct StoredMessageHeader {
    std::string from;
    std::string to;
    std::string subject;
    std::string date;
    std::uint16_t times_read = 0;
    std::uint16_t dest_node = 0;
    std::uint16_t orig_node = 0;
    std::uint16_t cost = 0;
    std::uint16_t orig_net = 0;
    std::uint16_t dest_net = 0;
    std::uint16_t dest_zone = 0;
    std::uint16_t orig_zone = 0;
    std::uint16_t dest_point = 0;
    std::uint16_t orig_point = 0;
    std::uint16_t reply_to = 0;
    std::uint16_t attributes = 0;
    std::uint16_t next_reply = 0;
};

using StoredMessageBytes = std::array<std::uint8_t, stored_msg::kHeaderSize>;

// Fields are read from a buffer of any length; bytes past its end read as zero.
StoredMessageHeader parse_stored_header(Bytes b);
StoredMessageBytes serialize_stored_header(const StoredMessageHeader& h);

}  // namespace ftn
