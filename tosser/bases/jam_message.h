#pragma once
// A message as a JAM base holds it, apart from its files: the subfields and text that an
// import writes for the message in hand, and what an export makes of a stored header's
// subfields. The driver (jam_base.h) only places these bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ftn_address.h"

namespace qir {

struct CurrentMessage;

// CRC-32 of a name or ID lower-cased (A-Z only), as the index and the header keep it.
std::uint32_t jam_lower_crc(std::string_view s);

// What an import writes for one message.
struct JamStored {
    std::string subfields;  // the subfields, each with its 8-byte head, in the order written
    std::string text;       // for the .jdt file: every line that is no kludge line, in order
    std::uint32_t msgid_crc = 0xFFFFFFFFu;  // none without a MSGID line
    std::uint32_t reply_crc = 0xFFFFFFFFu;
    std::uint32_t attribute = 0;
};

// The kludge lines of the text become subfields in their order (MSGID and REPLY
// lower-cased, INTL / TOPT / FMPT dropped, a kludge the table does not name kept whole as
// an FTS kludge), then the two addresses, the two names and the subject (a file request's
// whole, a file attach's one per file name). The attribute: network or echo mail, Sent
// unless `unsent`, and the mapped FTS bits.
JamStored jam_stored_of(const CurrentMessage& m, bool unsent);

// An address subfield: "zone:net/node" or "zone:net/node.point".
std::string jam_address_text(const ftn::FtnAddress& a);
// Its reading: the numbers before the first colon, after it, after the first slash and
// after a dot; what is missing reads 0. Never reads outside the value.
ftn::FtnAddress jam_address_of(std::string_view value);

// What an export makes of a stored message's subfields.
struct JamRead {
    std::string from = "Sysop";
    std::string to = "All";
    std::string subject;
    ftn::FtnAddress orig;
    ftn::FtnAddress dest;
    std::string kludges;  // the kludge lines, CR-ended, in the order of their subfields
    bool damaged = false;  // a subfield ran past the bytes given; what came before is kept
};
JamRead jam_read_subfields(std::string_view subfields);

// The FTS attribute word and kind flags of a JAM attribute.
std::uint16_t jam_fts_attributes(std::uint32_t attribute);
std::uint16_t jam_kind_flags(std::uint32_t attribute);

}  // namespace qir
