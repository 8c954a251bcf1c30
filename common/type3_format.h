#pragma once
// The Type 3 ASCII packet (FSC-0065 as this suite uses it): every header field a text line
// ended by CR, each message's body plain text ended by a NUL, and one more NUL ending the
// packet. The Type 3 reader and writer both take the format from here.
#include <cstddef>
#include <string_view>

namespace ftn {

namespace type3 {

inline constexpr char kLineEnd = '\r';
// Ends every message body, and the packet: there it begins a line where the next
// message's origin line would stand.
inline constexpr char kEnd = '\0';

// Line 1 of every packet; a file whose first line is anything else is not one.
inline constexpr std::string_view kSignature = "3ASCII";
// Signature, origin, destination, product, password, reserved; further header lines
// follow up to the first empty line.
inline constexpr std::size_t kFixedHeaderLines = 6;

// An address line: name '@' domain '#' zone ':' net '/' node '.' point, where the name
// with its '@', and the point with its '.', may be left out.
inline constexpr char kNameEnd = '@';
inline constexpr char kDomainEnd = '#';

// The date line: the century, then two digits each of year, month (01 to 12), day, hour,
// minute and second; the reader takes the fields from these offsets and leaves the century.
inline constexpr char kDateLineFormat[] = "%02u%2.2s%02u%2.2s%2.2s%2.2s%2.2s";
inline constexpr std::size_t kDateCentury = 0;
inline constexpr std::size_t kDateYear = 2;
inline constexpr std::size_t kDateMonth = 4;
inline constexpr std::size_t kDateDay = 6;
inline constexpr std::size_t kDateHour = 8;
inline constexpr std::size_t kDateMinute = 10;
inline constexpr std::size_t kDateSecond = 12;
inline constexpr std::size_t kDateLineLength = 14;
static_assert(kDateSecond + 2 == kDateLineLength);

// A line is read up to its CR, or a NUL, which ends it too; more characters than this
// make the rest of them the next line.
inline constexpr std::size_t kMaxLineChars = 1023;

// What the reader keeps of the items of an address line and of a message.
inline constexpr std::size_t kNameKept = 35;
inline constexpr std::size_t kDomainKept = 8;
inline constexpr std::size_t kSubjectKept = 72;
inline constexpr std::size_t kAreaTagKept = 35;

// An address line without "@" names the sysop; an empty one also gives this domain, which
// on a destination line the reader takes for a message to all.
inline constexpr std::string_view kNoName = "Sysop";
inline constexpr std::string_view kEmptyLineDomain = "Anywhere";
inline constexpr std::string_view kToAll = "All";

// Header lines 4 and 7 as this suite writes them; line 6 is left empty.
inline constexpr std::string_view kProduct = "QIR 0.7";
inline constexpr std::string_view kForwardLine = "FOROK  ";

// The kludge line of a private message, among the message's kludge lines.
inline constexpr std::string_view kPrivateLine = "PRIV";

// The MSGID and REPLY lines carry the values of these kludges: the reader puts each back
// into the text as its kludge, the writer takes it from there.
inline constexpr std::string_view kMsgidKludge = "\x01MSGID: ";
inline constexpr std::string_view kReplyKludge = "\x01REPLY: ";

// The name a Type 3 packet travels and arrives under; outbound_layout.h has the one it
// waits under in the outbound.
inline constexpr std::string_view kInboundExtension = "3kt";

}  // namespace type3

}  // namespace ftn
