#pragma once
// The JAM message base: four files beside one base name. "<base>.jhr" holds a 1024-byte
// header block and then one 76-byte message header per message, each followed by its
// subfields; "<base>.jdt" the texts one after another; "<base>.jdx" one 8-byte index entry
// per message; "<base>.jlr" the readers' lastread records. Every integer is little-endian.
// Dates are seconds since 1970 counted on the writer's wall clock as if it were UTC.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qir::jam {

// Header block, at the start of the .jhr file.
constexpr std::size_t kBlockSize = 1024;
constexpr std::size_t kBlockSignature = 0;   // "JAM\0"
constexpr std::size_t kDateCreated = 4;      // u32
constexpr std::size_t kModCounter = 8;       // u32
constexpr std::size_t kActiveMessages = 12;  // u32
constexpr std::size_t kPasswordCrc = 16;     // u32
constexpr std::size_t kBaseMessageNumber = 20;  // u32
constexpr std::size_t kBlockReserved = 24;
static_assert(kBlockReserved + 1000 == kBlockSize);

// Message header, followed at once by its subfields.
constexpr std::size_t kHeaderSize = 76;
constexpr std::size_t kSignature = 0;        // "JAM\0"
constexpr std::size_t kRevision = 4;         // u16
constexpr std::size_t kReservedWord = 6;     // u16
constexpr std::size_t kSubfieldLength = 8;   // u32: the bytes of the subfields that follow
constexpr std::size_t kTimesRead = 12;       // u32
constexpr std::size_t kMsgIdCrc = 16;        // u32
constexpr std::size_t kReplyCrc = 20;        // u32
constexpr std::size_t kReplyTo = 24;         // u32
constexpr std::size_t kFirstReply = 28;      // u32
constexpr std::size_t kNextReply = 32;       // u32
constexpr std::size_t kDateWritten = 36;     // u32
constexpr std::size_t kDateReceived = 40;    // u32
constexpr std::size_t kDateProcessed = 44;   // u32
constexpr std::size_t kMessageNumber = 48;   // u32
constexpr std::size_t kAttribute = 52;       // u32
constexpr std::size_t kAttribute2 = 56;      // u32
constexpr std::size_t kTextOffset = 60;      // u32: in the .jdt file
constexpr std::size_t kTextLength = 64;      // u32
constexpr std::size_t kHeaderPasswordCrc = 68;  // u32
constexpr std::size_t kCost = 72;            // u32
static_assert(kCost + 4 == kHeaderSize);

constexpr std::string_view kSignatureValue{"JAM\0", 4};
constexpr std::uint16_t kRevisionValue = 1;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // no date received, no CRC, no header

// Subfield: an 8-byte head, then the data.
constexpr std::size_t kSubfieldHeadSize = 8;
constexpr std::size_t kSubfieldId = 0;       // u16
constexpr std::size_t kSubfieldHighId = 2;   // u16, always 0 when written
constexpr std::size_t kSubfieldDataLength = 4;  // u32

namespace subfield {
constexpr std::uint16_t kOrigAddress = 0;
constexpr std::uint16_t kDestAddress = 1;
constexpr std::uint16_t kSenderName = 2;
constexpr std::uint16_t kReceiverName = 3;
constexpr std::uint16_t kMsgId = 4;
constexpr std::uint16_t kReplyId = 5;
constexpr std::uint16_t kSubject = 6;
constexpr std::uint16_t kPid = 7;
constexpr std::uint16_t kEnclosedFileRequest = 11;
constexpr std::uint16_t kEnclosedFileWildcard = 12;
constexpr std::uint16_t kFtsKludge = 2000;
constexpr std::uint16_t kPath = 2002;
constexpr std::uint16_t kFlags = 2003;
constexpr std::uint16_t kTzUtc = 2004;
}  // namespace subfield

// Attribute bits.
namespace attr {
constexpr std::uint32_t kLocal = 0x00000001;
constexpr std::uint32_t kPrivate = 0x00000004;
constexpr std::uint32_t kSent = 0x00000010;
constexpr std::uint32_t kKillSent = 0x00000020;
constexpr std::uint32_t kCrash = 0x00000100;
constexpr std::uint32_t kFileRequest = 0x00001000;
constexpr std::uint32_t kFileAttach = 0x00002000;
constexpr std::uint32_t kReceiptRequest = 0x00010000;
constexpr std::uint32_t kEchomail = 0x01000000;
constexpr std::uint32_t kNetmail = 0x02000000;
constexpr std::uint32_t kDeleted = 0x80000000;
}  // namespace attr

// Index entry, entry i for the i-th message of the base.
constexpr std::size_t kIndexEntrySize = 8;
constexpr std::size_t kIndexNameCrc = 0;     // u32: CRC-32 of the lower-cased to name
constexpr std::size_t kIndexHeaderOffset = 4;  // u32; kNone in a placeholder entry

// Lastread record.
constexpr std::size_t kLastreadSize = 16;

// The extensions as the suite names new files.
constexpr std::string_view kHeaderExtension = ".jhr";
constexpr std::string_view kTextExtension = ".jdt";
constexpr std::string_view kIndexExtension = ".jdx";
constexpr std::string_view kLastreadExtension = ".jlr";

}  // namespace qir::jam
