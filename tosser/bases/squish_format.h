#pragma once
// The Squish message base: a data file ("<base>.sqd") of a 256-byte base header and one
// frame per message, and an index file ("<base>.sqi") of one 12-byte record per message.
// A frame is a 28-byte frame header, a 238-byte message header, the control information
// and the text. Both the importer and the exporter take their offsets from here.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qir::squish {

// Base header, at the start of the .sqd file.
constexpr std::size_t kBaseHeaderSize = 256;
constexpr std::size_t kBaseLength = 0;       // u16: the size of this header
constexpr std::size_t kNumMessages = 4;      // u32
constexpr std::size_t kHighestMessage = 8;   // u32
constexpr std::size_t kSkipCount = 12;       // u32
constexpr std::size_t kHighWater = 16;       // u32: number of the last message scanned
constexpr std::size_t kNextUniqueId = 20;    // u32
constexpr std::size_t kBaseName = 24, kBaseNameWidth = 80;
constexpr std::size_t kFirstFrame = 104;     // u32
constexpr std::size_t kLastFrame = 108;      // u32
constexpr std::size_t kFirstFreeFrame = 112; // u32
constexpr std::size_t kLastFreeFrame = 116;  // u32
constexpr std::size_t kEndOfFrames = 120;    // u32: where the next frame goes
constexpr std::size_t kMaxMessages = 124;    // u32
constexpr std::size_t kKeepDays = 128;       // u16
constexpr std::size_t kFrameHeaderSizeField = 130;  // u16
constexpr std::size_t kBaseReserved = 132, kBaseReservedWidth = 124;
static_assert(kBaseReserved + kBaseReservedWidth == kBaseHeaderSize);

// Frame header, at a frame's offset.
constexpr std::size_t kFrameHeaderSize = 28;
constexpr std::size_t kFrameId = 0;          // u32
constexpr std::size_t kNextFrame = 4;        // u32
constexpr std::size_t kPrevFrame = 8;        // u32
constexpr std::size_t kFrameLength = 12;     // u32: the bytes after the frame header
constexpr std::size_t kMessageLength = 16;   // u32: message header, control and text
constexpr std::size_t kControlLength = 20;   // u32
constexpr std::size_t kFrameType = 24;       // u16
constexpr std::size_t kFrameReserved = 26;   // u16
static_assert(kFrameReserved + 2 == kFrameHeaderSize);
constexpr std::uint32_t kFrameIdValue = 0xAFAE4453;

// Message header, right after the frame header.
constexpr std::size_t kMessageHeaderSize = 238;
constexpr std::size_t kAttributes = 0;       // u32: low 16 bits the FTN attribute word
constexpr std::size_t kFrom = 4, kFromWidth = 36;
constexpr std::size_t kTo = 40, kToWidth = 36;
constexpr std::size_t kSubject = 76, kSubjectWidth = 72;
constexpr std::size_t kOrigAddress = 148;    // four u16: zone, net, node, point
constexpr std::size_t kDestAddress = 156;
constexpr std::size_t kDateWritten = 164;    // u16 DOS date, then u16 DOS time
constexpr std::size_t kDateArrived = 168;
constexpr std::size_t kUtcOffset = 172;      // s16 minutes
constexpr std::size_t kReplyTo = 174;        // u32
constexpr std::size_t kReplies = 178, kReplyCount = 10;  // u32 each
constexpr std::size_t kDateText = 218, kDateTextWidth = 20;
static_assert(kReplies + 4 * kReplyCount == kDateText);
static_assert(kDateText + kDateTextWidth == kMessageHeaderSize);
constexpr std::uint32_t kAttrScanned = 0x00010000;

// The frame header and message header as one block, as they are written and read.
constexpr std::size_t kFrameAndMessageHeader = kFrameHeaderSize + kMessageHeaderSize;
static_assert(kFrameAndMessageHeader == 266);

// Index record, record i for message i + 1.
constexpr std::size_t kIndexRecordSize = 12;
constexpr std::size_t kIndexFrame = 0;       // u32: the frame's offset in the .sqd file
constexpr std::size_t kIndexUniqueId = 4;    // u32
constexpr std::size_t kIndexHash = 8;        // u32: hash of the to name
static_assert(kIndexHash + 4 == kIndexRecordSize);

// The extensions as the suite names new files.
constexpr std::string_view kDataExtension = ".sqd";
constexpr std::string_view kIndexExtension = ".sqi";

}  // namespace qir::squish
