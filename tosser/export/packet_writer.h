#pragma once
// The packet writer: opens, appends to and closes the outbound packet of a link, the same
// way for every kind of packet; what goes into it is written by the kind writer of the
// link's type (Type 2 family, Type 3, news batch). One packet is open at a time and stays
// open while consecutive messages go to the same link and packet kind; a packet from an
// earlier run is appended to, a kind writer writing over its end (the terminator).
//
// The packet's end is kept in memory, and what is written goes to the file in blocks: one
// write at the known end, of everything held and the terminator after it, so the file is
// a whole packet after every write. What is held reaches the file before the journal
// records a message as done (commit_message), when the packet is closed, when the block
// is full, and after each message written outside a journalled message.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/ftn_address.h"
#include "common/outbound_layout.h"
#include "tosser/areas/area_record.h"
#include "tosser/core/shared_access.h"

namespace qir {

struct RunContext;
class PacketWriter;

// The writer of one kind of packet, plugged in by its own module with set_kind_writer for
// the link types that take that kind. Both operations write through the PacketWriter they
// are given, into its open packet for its current link.
struct KindWriter {
    // Writes the header of a packet that open_packet has just created; empty for a kind
    // without one.
    std::function<void(RunContext&, PacketWriter&)> write_header;
    // Writes the message in hand for the current link; `area` is the area it goes out of.
    std::function<void(RunContext&, PacketWriter&, const AreaRecord* area)> write_message;
};

// "Type 2.2:", "Type Stoneage:", ... : the label of a link type in the log.
std::string_view packet_log_label(std::uint8_t link_type);

// The extension (without its dot) of the packets for a link type: "out", "3ut" or "but".
std::string_view packet_extension(std::uint8_t link_type);

// Is the link's password one that counts: present, not empty, not starting with a blank?
bool is_passworded(std::string_view password);

// The run's outbound tree: the configured root, and the zone of our first address as the
// main zone.
ftn::OutboundLayout outbound_layout(const RunContext& ctx);

class PacketWriter {
public:
    PacketWriter() = default;
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    // Makes the link's packet the open packet, positioned at its end, and makes the link
    // the current link. A new file gets the header of the kind writer of the link's type
    // (a news batch has none and takes no password). A link of zone 0 is given zone 1
    // (its shared record keeps it). A packet that can be neither opened for appending
    // (retried while it is held) nor created ends the run with "Ick!"; one that exists
    // but stays held is never created anew.
    void open_packet(RunContext& ctx, const LinkRecord& link);

    // Is there a kind writer for packets of this link type?
    bool has_writer(std::uint8_t link_type) const;
    // Writes the message in hand with the kind writer of the current link's type; without
    // one the message is named in the log and not written.
    void write_message(RunContext& ctx, const AreaRecord* area);
    // Plugs in the writer of a link type (codes 0 to 5; others are ignored), replacing the
    // one it had.
    void set_kind_writer(std::uint8_t link_type, KindWriter writer);

    // What a kind writer works with.
    bool is_open() const { return file_ != nullptr; }
    const std::string& packet_path() const { return path_; }
    const LinkRecord& current_link() const { return link_; }
    const OwnAddress& our_address() const { return ours_; }
    // Writes `bytes` at the end of the open packet in place of its last `replace` bytes
    // (the terminator), recording both in the journal first. The bytes are held until the
    // next flush.
    void write_at_end(RunContext& ctx, std::string_view bytes, std::size_t replace);
    // Puts what is held onto the file. When the disk takes less, the packet is cut back
    // and its old end written again, and the run ends with "Ick!".
    void flush(RunContext& ctx);
    // The most bytes held before they are written without waiting for a flush.
    static constexpr std::size_t kBlockSize = 256 * 1024;

    // Writes what is held and closes the open packet (end_run does this on every way out).
    void close(RunContext& ctx);

private:
    void open_file(RunContext& ctx);
    void take_configured_password(RunContext& ctx);

    File file_;
    std::string path_;
    // The file holds its first kept_ bytes as they stay; held_ follows them. The packet
    // is kept_ + held_.size() bytes long, the file on the disk on_disk_.
    std::int64_t kept_ = 0;
    std::int64_t on_disk_ = 0;
    std::string held_;
    // The packet open now is for this address and link type; all ones match no link.
    ftn::FtnAddress open_address_{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint8_t open_type_ = 0xFF;
    LinkRecord link_;  // the current link
    OwnAddress ours_;  // our address towards it
    std::array<KindWriter, 6> kinds_{};
};

// Installs a packet writer, with the kind writer of every link type written so far, as the
// run's packing seam (RunContext::pack_for_link) and has end_run close its packet. Returns
// it; it lives as long as the seam holds it.
PacketWriter& install_packet_writer(RunContext& ctx);
// The packet writer installed in the run, or nullptr.
PacketWriter* packet_writer(RunContext& ctx);

// open_packet for the link and the writer of its type; a link type without a writer yet
// is named in the log and nothing is written for it.
void pack_for_link(RunContext& ctx, PacketWriter& writer, const LinkRecord& link);
// The log line for a message that a link's type cannot be written for yet.
void report_missing_writer(RunContext& ctx, const LinkRecord& link);

}  // namespace qir
