#include "router/yarp_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/outbound_layout.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "router/attach_message.h"
#include "router/outbound_walk.h"
#include "router/packer.h"
#include "router/route_choice.h"
#include "router/router_config.h"

namespace yarp {

namespace {

// Everything one run works with.
struct RouterRun {
    RouterSettings settings;
    ftn::OutboundLayout layout;
    const platform::Clock& clock;
    std::ostream& out;
    std::unique_ptr<platform::SharedFile> log;
    // Packet names are made from the time, but no two packets of a run share one, even
    // when the first has gone into its archive: archives for the same system would
    // otherwise carry packets of the same name into its one inbound directory.
    std::uint32_t next_name_time = 0;
};

std::optional<PackedPacket> pack(RouterRun& run, const FoundPacket& packet, const Route& route, std::uint32_t now,
                                 int weekday) {
    auto packed = rename_and_pack(packet.path(), route.compressor, std::max(now, run.next_name_time), weekday, run.out);
    if (packed) run.next_name_time = packed->name_time + 1;
    return packed;
}

// The mailer reads flow files from its own working directory, so the paths written into
// them must not depend on ours.
std::string absolute_directory(const std::string& dir) {
    if (dir.empty() || dir.front() == platform::kSeparator) return dir;
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    return ec ? dir : abs.lexically_normal().string();
}

void write_log_line(RouterRun& run, const std::tm& t, const ftn::FtnAddress& d, const ftn::FtnAddress& a,
                    const std::string& compressor) {
    if (!run.log) return;
    char head[96];
    std::snprintf(head, sizeof head, "  %02u %3.3s %02u:%02u:%02u YARP Mail to ", unsigned(t.tm_mday),
                  month_abbreviation(t.tm_mon), unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec));
    run.log->write(head + ftn::format_address(d) + " attached to " + ftn::format_address(a) + " packed via " +
                   compressor + "\r\n");
    run.log->flush();
}

// Appends "#<archive>" to an open flow file, first ending a last line left without its
// line end, so the two names never run together.
bool append_flow_line(platform::SharedFile& flow, const std::string& archive) {
    std::string line = "#" + archive + "\r\n";
    std::int64_t size = flow.size();
    if (size > 0 && flow.seek(size - 1, SEEK_SET)) {
        char last = 0;
        if (flow.read(&last, 1) == 1 && last != '\n') line.insert(0, "\r\n");
    }
    return flow.write(line) == line.size() && flow.flush();
}

// The mailer's busy flag of a node ("<node>.bsy" beside its flow files): binkd holds it
// while in a session with the node and rewrites or removes the flow files then, so a
// line appended meanwhile could be lost. Held here while the flow file is written.
class BusyFlag {
public:
    explicit BusyFlag(std::string path) : path_(std::move(path)) {
        if (platform::file_exists(path_)) return;  // in any letter case
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return;
        held_ = true;
        ::close(fd);
    }
    ~BusyFlag() {
        if (held_) ::unlink(path_.c_str());
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    bool held() const { return held_; }

private:
    std::string path_;
    bool held_ = false;
};

void pack_for_flow_file(RouterRun& run, const FoundPacket& packet, const Route& route,
                        const ftn::FtnAddress& attach_to, std::uint32_t now, int weekday) {
    std::string flow_path = ftn::outbound_path(run.layout, attach_to, ftn::flow_extension(route.flavour));
    ftn::make_outbound_directories(run.layout, attach_to);
    const std::string busy_path = ftn::outbound_path(run.layout, attach_to, "bsy");
    BusyFlag busy(busy_path);
    if (!busy.held()) {
        run.out << "\n.. " << busy_path;
        if (platform::file_exists(busy_path))
            run.out << ": the mailer is busy with " << ftn::format_address(attach_to);
        else
            run.out << ": cannot be created";
        run.out << "; " << packet.path() << " left for the next run";
        return;
    }
    run.out << "\n.. Looking for already existing " << flow_path;
    bool exists = platform::file_exists(flow_path);
    run.out << (exists ? "\n... Appending to " : "\n... Creating new ") << flow_path;
    auto flow = platform::share_open(flow_path, "a+b");
    if (!flow) {
        run.out << "\n... Cannot open " << flow_path << "; " << packet.path() << " left for the next run";
        return;
    }
    auto packed = pack(run, packet, route, now, weekday);
    if (packed) {
        run.out << "\n...... Successful!  Cleaning now..";
        if (append_flow_line(*flow, packed->archive_path)) {
            remove_packed_packet(*packed);
        } else {
            run.out << "\n...... Cannot write to " << flow_path;
            undo_packing(*packed, run.out);
        }
    }
    flow->close();
}

void pack_for_attach_message(RouterRun& run, const FoundPacket& packet, const Route& route,
                             const ftn::FtnAddress& attach_to, std::uint32_t now, const std::tm& local) {
    auto packed = pack(run, packet, route, now, local.tm_wday);
    if (!packed) return;
    run.out << "\n...... Successful!  Making *.MSG attach and cleaning..";
    AttachMessage m{run.settings.own_address, attach_to, route.flavour, packed->archive_path, local,
                    std::uint32_t(run.clock.now())};
    std::string bytes = attach_message_bytes(m);
    std::string path;
    auto msg = create_message_file(run.settings.message_directory, path);
    bool written = msg && msg->write(bytes) == bytes.size() && msg->close();
    if (!written) {
        // The archive holds the packet and stays, to be attached by hand.
        run.out << "\n...... Cannot write the attach message " << path << "; " << packed->archive_path
                << " stays without attach";
    }
    remove_packed_packet(*packed);
}

// False when no route takes the packet.
bool process_packet(RouterRun& run, const FoundPacket& packet) {
    const Route* route = choose_route(run.settings.routes, packet.destination);
    if (!route) return false;
    ftn::FtnAddress attach_to = attach_to_address(*route, packet.destination);
    std::time_t now = run.clock.now();
    std::tm local = run.clock.local(now);
    write_log_line(run, local, packet.destination, attach_to, route->compressor);
    if (run.settings.fd_mode)
        pack_for_attach_message(run, packet, *route, attach_to, std::uint32_t(now), local);
    else
        pack_for_flow_file(run, packet, *route, attach_to, std::uint32_t(now), local.tm_wday);
    return true;
}

// A clear reason on `err` and false when the run cannot start.
bool check_settings(const RouterSettings& s, std::ostream& err) {
    if (s.outbound_path.empty()) {
        err << "yarp: no OUTBOUND in the configuration\n";
        return false;
    }
    if (!platform::directory_exists(s.outbound_path)) {
        err << "yarp: the OUTBOUND directory " << s.outbound_path << " does not exist\n";
        return false;
    }
    if (!s.fd_mode) return true;
    if (s.message_directory.empty()) {
        err << "yarp: FD mode needs MSGDIR in the configuration\n";
        return false;
    }
    if (!platform::directory_exists(s.message_directory)) {
        err << "yarp: the MSGDIR directory " << s.message_directory << " does not exist\n";
        return false;
    }
    return true;
}

}  // namespace

int run_yarp(const std::vector<std::string>& args, const platform::Clock& clock, std::ostream& out,
             std::ostream& err) {
    out << "\nYARP Router/Packer Util\n" << "Compiled on " << __DATE__ << " " << __TIME__ << "\n";
    if (args.size() != 1) {
        out << "\nYARP.EXE <config filename>\n";
        return 1;
    }
    std::vector<std::string> problems;
    auto settings = read_router_config(args[0], problems);
    if (!settings) {
        err << "yarp: cannot read the configuration file " << args[0] << "\n";
        out << "\nCould you *PLEASE* configure me?\n";
        return 1;
    }
    for (const auto& p : problems) err << "yarp: " << args[0] << ": " << p << "\n";
    if (!problems.empty() || !check_settings(*settings, err)) return 1;

    RouterRun run{std::move(*settings), {}, clock, out, nullptr};
    run.settings.outbound_path = absolute_directory(run.settings.outbound_path);
    run.layout = {run.settings.outbound_path, run.settings.own_address.zone};
    if (!run.settings.log_file.empty()) {
        run.log = platform::share_open(run.settings.log_file, "a+b");
        if (!run.log) err << "yarp: cannot open the log file " << run.settings.log_file << "; no log is written\n";
    }

    bool routed = walk_outbound(run.settings.outbound_path, run.settings.own_address.zone, out,
                                [&](const FoundPacket& p) { return process_packet(run, p); });
    if (!routed) {
        out << "\nCould you *PLEASE* configure me?\n";
        return 1;
    }
    out << "\n";
    return 0;
}

}  // namespace yarp
