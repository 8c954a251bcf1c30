/*
 * Builds the bytes of a stored message whose subject names an archive, finds an unused numbered
 * file for such a message, and tells whether a directory already holds one for a given archive.
 * The functions share no state: create_message_file returns an open, still empty file and leaves
 * the writing to its caller. Building and looking up rely on the same sender name and the same cut
 * of the subject, so a change to one must be made in the other.
 */
#include "router/attach_message.h"

#include <cstdio>

#include "common/stored_message_format.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

namespace yarp {

namespace {
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::uint16_t kAttachAttributes =
    ftn::stored_msg::kAttrLocal | ftn::stored_msg::kAttrKillSent | ftn::stored_msg::kAttrFileAttached;
static_assert(kAttachAttributes == 0x0190);

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length the full text would have had, so a result of 128 or more is
    // brought down to the 127 characters that are in the buffer; an error gives an empty string.
    return std::string(buf, n < 0 ? 0 : std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1);
}
}  // namespace

const char* month_abbreviation(int tm_mon) { return kMonths[tm_mon >= 0 && tm_mon < 12 ? tm_mon : 0]; }

// Each flag brings its own leading blank because it is appended straight after "XMA": 'C' gives
// "FLAGS TFS XMA CRA", and an unlisted letter, lower case included, adds nothing.
const char* flavour_flag(char flavour) {
    switch (flavour) {
        case 'H': return " HLD";
        case 'C': return " CRA";
        case 'N': case 'F': case 'O': return " NRM";
        case 'D': return " DIR";
        default: return "";
    }
}

std::string attach_message_bytes(const AttachMessage& m) {
    ftn::StoredMessageHeader h;
    h.from = "Attach Message";
    h.to = "Mail Processor";
    h.subject = m.archive_path.substr(0, ftn::stored_msg::kSubjectWidth - 1);
    const std::tm& t = m.local_time;
    // tm_year counts from 1900, so 124 is written as 24.
    h.date = format("%02u %3.3s %02u  %02u:%02u:%02u", unsigned(t.tm_mday),
                    month_abbreviation(t.tm_mon), unsigned(t.tm_year % 100),
                    unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec));
    // Only net and node go into the header here; zones and points are carried by the kludge lines
    // below.
    h.dest_node = m.attach_to.node;
    h.dest_net = m.attach_to.net;
    h.orig_node = m.own_address.node;
    h.orig_net = m.own_address.net;
    h.attributes = kAttachAttributes;
    auto header = ftn::serialize_stored_header(h);

    const ftn::FtnAddress& o = m.own_address;
    const ftn::FtnAddress& a = m.attach_to;
    std::string out(header.begin(), header.end());
    out += format("\x01MSGID: %u:%u/%01u.%01u %08lx\r", unsigned(o.zone), unsigned(o.net), unsigned(o.node),
                  unsigned(o.point), static_cast<unsigned long>(m.serial));
    out += format("\x01MSGTO: %u:%u/%01u.%01u\r", unsigned(a.zone), unsigned(a.net), unsigned(a.node),
                  unsigned(a.point));
    // The literal is split after \x01 because F is a hexadecimal digit and would be read as part
    // of the escape; FMPT below needs the same.
    out += std::string("\x01" "FLAGS TFS XMA") + flavour_flag(m.flavour) + "\r";
    if (o.point != 0) out += format("\x01" "FMPT %01u\r", unsigned(o.point));
    if (a.point != 0) out += format("\x01TOPT %01u\r", unsigned(a.point));
    if (a.zone != o.zone)
        out += format("\x01INTL %u:%u/%01u %u:%u/%01u\r", unsigned(a.zone), unsigned(a.net), unsigned(a.node),
                      unsigned(o.zone), unsigned(o.net), unsigned(o.node));
    out += "\x01PID: YARP 0.1\r";
    return out;
}

std::unique_ptr<platform::SharedFile> create_message_file(const std::string& directory, std::string& path) {
    path = directory;
    const platform::DirectoryNames taken(directory);
    const std::string real_directory = platform::resolve_case(directory);
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        std::string name = std::to_string(n) + ".msg";
        if (taken.holds(name)) continue;
        // Opened without truncation and by its exact name: the name was found free without
        // regard to case already, and a file that has appeared under it is someone's message.
        path = platform::join_path(real_directory, name);
        platform::OpenError why = platform::OpenError::none;
        auto file = platform::share_open(path, "r+b", &why, platform::NameCase::exact);
        // Only an empty file is handed out. One with contents is let go and the next number tried,
        // as after access_denied; any other error ends the search, with `path` naming the file
        // that failed.
        if (file && file->size() == 0) return file;
        if (!file && why != platform::OpenError::access_denied) return nullptr;
    }
    return nullptr;
}

bool attach_message_exists(const std::string& directory, const std::string& archive_path) {
    const std::string subject = archive_path.substr(0, ftn::stored_msg::kSubjectWidth - 1);
    for (const platform::DirEntry& e : platform::find_files(directory, "*.msg", platform::Attr::normal)) {
        std::string bytes;
        if (e.size < static_cast<long long>(ftn::stored_msg::kHeaderSize) ||
            !platform::read_whole_file(platform::join_path(directory, e.name), bytes))
            continue;
        auto h = ftn::parse_stored_header(
            ftn::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), ftn::stored_msg::kHeaderSize));
        // Sender and subject alone decide; destination, attributes and kludge lines are not
        // compared.
        if (h.from == "Attach Message" && h.subject == subject) return true;
    }
    return false;
}

}  // namespace yarp
