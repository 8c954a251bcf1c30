/*
 * Splits the bytes of a packet into its whole messages and a list of the places where they break
 * the format. scan_packet walks on from the header, asks message_at for a message at the current
 * offset and steps over it by its length; where there is none it searches forward byte by byte.
 * Bad content is reported in the result, which holds copies and so may outlive the bytes passed
 * in.
 */
#include "crash/packet_scan.h"

#include <optional>

#include "common/packet_format.h"

namespace crash {

namespace {

// The most bytes each header string may take, its NUL among them; the text is unbounded.
constexpr std::size_t kStringLimits[] = {ftn::pkt::kDateRead, ftn::pkt::kNameRead, ftn::pkt::kNameRead,
                                         ftn::pkt::kSubjectRead};

// The message that starts at `at`, when one whole message does.
std::optional<ScannedMessage> message_at(std::string_view b, std::size_t at, std::size_t fixed) {
    // The size test has to come first: it keeps the two reads of the type bytes inside the buffer.
    if (at + fixed > b.size() || b[at] != '\x02' || (b[at + 1] != '\0' && b[at + 1] != '\x03'))
        return std::nullopt;
    std::size_t pos = at + fixed;
    for (std::size_t limit : kStringLimits) {
        // The limit counts the NUL: with a limit of 20, 19 characters pass and 20 are refused.
        const std::size_t nul = b.find('\0', pos);
        if (nul == std::string_view::npos || nul - pos >= limit) return std::nullopt;
        pos = nul + 1;
    }
    const std::size_t nul = b.find('\0', pos);
    if (nul == std::string_view::npos) return std::nullopt;
    ScannedMessage m;
    m.offset = at;
    // `bytes` takes in the closing NUL, `text` does not. With `at` 58 and the NUL at 157, bytes is
    // 100 long and the next message starts at 158.
    m.bytes = b.substr(at, nul + 1 - at);
    m.text = b.substr(pos, nul - pos);
    return m;
}

}  // namespace

ScannedPacket scan_packet(std::string_view b, bool type23) {
    ScannedPacket p;
    if (b.size() < ftn::pkt::kHeaderSize) {
        p.damage.push_back(std::to_string(b.size()) + " bytes, shorter than a packet header");
        return p;
    }
    const std::size_t fixed = type23 ? ftn::pkt::kFixedSize23 : ftn::pkt::kFixedSize;
    std::size_t at = ftn::pkt::kHeaderSize;
    while (at < b.size()) {
        // A message starts with byte 2, so two zero bytes here can't be one. What follows them is
        // counted but not scanned: a terminator at 90 in 100 bytes leaves 8.
        if (b.size() - at >= 2 && b[at] == '\0' && b[at + 1] == '\0') {
            if (at + 2 != b.size())
                p.damage.push_back(std::to_string(b.size() - at - 2) + " bytes after the terminator at " +
                                   std::to_string(at));
            return p;
        }
        if (auto m = message_at(b, at, fixed)) {
            at += m->bytes.size();
            p.messages.push_back(std::move(*m));
            continue;
        }
        // Resynchronise on the next whole message, as a receiver's reader would try to.
        std::size_t next = at + 1;
        std::optional<ScannedMessage> found;
        // Only a whole message ends the search, not a terminator, so a bad tail is reported as one
        // piece up to the end of the packet.
        for (; next < b.size(); ++next)
            if ((found = message_at(b, next, fixed))) break;
        if (!found) {
            p.damage.push_back("cut short: " + std::to_string(b.size() - at) + " bytes at offset " +
                               std::to_string(at) + " are no whole message");
            return p;
        }
        p.damage.push_back("unreadable bytes at offset " + std::to_string(at) + " to " +
                           std::to_string(next));
        at = next;
    }
    p.damage.push_back("ends after a whole message, without its terminator");
    return p;
}

}  // namespace crash
