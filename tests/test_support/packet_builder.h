#pragma once
// Builds Type 2 family packets byte by byte for tests: a header of any variant, packed
// messages in either fixed-part form, and raw bytes where a test needs damage.
#include <cstdint>
#include <string>
#include <vector>

#include "common/ftn_address.h"
#include "common/packet_format.h"

namespace ftn_test {

struct PacketHeaderSpec {
    std::uint8_t kind = ftn::pkt::kType22;
    ftn::FtnAddress orig{2, 250, 2, 0};
    ftn::FtnAddress dest{2, 250, 1, 0};
    std::string password;  // up to 8 bytes, NUL-padded
    std::string orig_domain;
    std::string dest_domain;
    // Type 2.0 and 2+ date fields.
    std::uint16_t year = 1994, month = 0, day = 1, hour = 0, minute = 0, second = 0;
    // Type 2+: write the 2+ zones at 46/48 (false leaves only the old places at 34/36).
    bool plus_zones = true;
};

// A header of `kind` from `orig` to `dest`, everything else as the defaults above.
inline PacketHeaderSpec header_spec(std::uint8_t kind, ftn::FtnAddress orig, ftn::FtnAddress dest) {
    PacketHeaderSpec h;
    h.kind = kind;
    h.orig = orig;
    h.dest = dest;
    return h;
}

struct PackedMessageSpec {
    ftn::FtnAddress orig{2, 250, 2, 0};
    ftn::FtnAddress dest{2, 250, 1, 0};
    std::uint16_t attributes = 0;
    std::uint16_t cost = 0;
    std::string date = "01 Jan 94  00:00:00";
    std::string to = "All";
    std::string from = "Sender";
    std::string subject = "Subject";
    std::string text;  // written as given, then its NUL
};

// Echomail text: "AREA:<tag>\r" then the body.
std::string echo_text(const std::string& tag, const std::string& body);

class PacketBuilder {
public:
    explicit PacketBuilder(PacketHeaderSpec header = {});
    PacketBuilder(std::uint8_t kind);

    // The 58 header bytes alone.
    std::string header_bytes() const;
    // One packed message in the form the header's kind reads.
    static std::string packed_message(const PackedMessageSpec& m, std::uint8_t kind);

    PacketBuilder& add(const PackedMessageSpec& m);
    PacketBuilder& add_raw(const std::string& bytes);
    // The packet: header, messages, and the two-zero terminator unless `terminate` is false.
    std::string bytes(bool terminate = true) const;
    // Writes bytes() to a file; throws nothing, returns false on failure.
    bool write(const std::string& path, bool terminate = true) const;

    std::uint8_t kind() const { return header_.kind; }
    const PacketHeaderSpec& header() const { return header_; }

private:
    PacketHeaderSpec header_;
    std::string body_;
};

// Helpers for tests that look into written files.
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);

}  // namespace ftn_test
