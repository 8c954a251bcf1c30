#pragma once
// The QWK mail packet as the tosser reads it, once unpacked: messages.dat, a run of
// 128-byte blocks (a title block, then each message as a header block and its text
// blocks), and control.dat, text lines that name the conferences. The layout is taken
// from here by the reader and by anything that writes such files (the tests).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ftn {

namespace qwk {

inline constexpr std::string_view kMessagesName = "messages.dat";
inline constexpr std::string_view kControlName = "control.dat";

inline constexpr std::size_t kBlockSize = 128;

// The header block of a message; text fields are ASCII, padded with blanks.
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kNumber = 1, kNumberWidth = 7;
// "MM-DD-YY": month, day and year at these places within the block.
inline constexpr std::size_t kDate = 8, kDateWidth = 8;
inline constexpr std::size_t kMonth = 8, kDay = 11, kYear = 14, kDatePartWidth = 2;
// "HH:MM".
inline constexpr std::size_t kTime = 16, kTimeWidth = 5;
inline constexpr std::size_t kNameWidth = 25;
inline constexpr std::size_t kTo = 21;
inline constexpr std::size_t kFrom = 46;
inline constexpr std::size_t kSubject = 71, kSubjectWidth = 25;
inline constexpr std::size_t kPassword = 96, kPasswordWidth = 12;
inline constexpr std::size_t kReference = 108, kReferenceWidth = 8;
// How many blocks the message takes, its header block counted, in decimal characters.
inline constexpr std::size_t kBlocks = 116, kBlocksWidth = 6;
inline constexpr std::size_t kActive = 122;
// 16-bit little-endian; a low byte that is a blank stands for 0 (writers that pad it).
inline constexpr std::size_t kConference = 123;
inline constexpr std::size_t kLogical = 125, kLogicalWidth = 2;
inline constexpr std::size_t kNetworkFlag = 127;

static_assert(kDate + kDateWidth == kTime && kTime + kTimeWidth == kTo);
static_assert(kTo + kNameWidth == kFrom && kFrom + kNameWidth == kSubject);
static_assert(kSubject + kSubjectWidth == kPassword && kPassword + kPasswordWidth == kReference);
static_assert(kReference + kReferenceWidth == kBlocks && kBlocks + kBlocksWidth == kActive);
static_assert(kConference + 2 == kLogical && kLogical + kLogicalWidth == kNetworkFlag);
static_assert(kNetworkFlag + 1 == kBlockSize);
static_assert(kMonth == kDate && kYear + kDatePartWidth == kDate + kDateWidth);

// Ends every line of a message text; the last text block is padded with blanks.
inline constexpr std::uint8_t kLineEnd = 0xE3;
inline constexpr char kPadding = ' ';

// control.dat: this many lines about the board come first (its name, place, phone,
// operator, serial, date, user, the number of conferences and the like); then pairs of
// lines, a conference number in decimal and the conference's name. Lines end with CR LF
// (a bare LF is taken too) and are read as at most kControlLineMax characters.
inline constexpr std::size_t kControlHeadLines = 11;
inline constexpr std::size_t kControlLineMax = 1024;

}  // namespace qwk

}  // namespace ftn
