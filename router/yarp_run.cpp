#include "router/yarp_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <streambuf>

#include "common/outbound_layout.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "router/attach_message.h"
#include "router/busy_flag.h"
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
    std::ostream* err = nullptr;
    // Packet names are made from the time, but no two packets of a run share one, even
    // when the first has gone into its archive: archives for the same system would
    // otherwise carry packets of the same name into its one inbound directory.
    std::uint32_t next_name_time = 0;
    // A packet that could not be packed this run: the exit code says so.
    bool packing_failed = false;
};

void write_log_text(RouterRun& run, const std::tm& t, const std::string& text);

std::optional<PackedPacket> pack(RouterRun& run, const FoundPacket& packet, const Route& route, std::uint32_t now,
                                 int weekday) {
    bool failed = false;
    auto packed = rename_and_pack(packet.path(), packet.destination, route.compressor,
                                  std::max(now, run.next_name_time), weekday, run.out, &failed);
    if (failed) {
        run.packing_failed = true;
        std::tm local = run.clock.local(run.clock.now());
        const std::string text = "Mail to " + ftn::format_address(packet.destination) + " not packed: " +
                                 route.compressor + " failed or was not found; " + packet.path() +
                                 " waits for the next run";
        write_log_text(run, local, text);
        *run.err << "yarp: " << text << "\n";
    }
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

void write_log_line_to(platform::SharedFile& log, const std::tm& t, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "  %02u %3.3s %02u:%02u:%02u YARP ", unsigned(t.tm_mday),
                  month_abbreviation(t.tm_mon), unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec));
    log.write(head + text + "\r\n");
    log.flush();
}

void write_log_text(RouterRun& run, const std::tm& t, const std::string& text) {
    if (run.log) write_log_line_to(*run.log, t, text);
}

void write_log_line(RouterRun& run, const std::tm& t, const ftn::FtnAddress& d, const ftn::FtnAddress& a,
                    const std::string& compressor) {
    write_log_text(run, t,
                   "Mail to " + ftn::format_address(d) + " attached to " + ftn::format_address(a) + " packed via " +
                       compressor);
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

// Whether the flow file has a line still to send the archive: "#", "^" or no prefix
// before its path. A line the mailer has marked done ("~") does not count: archive names
// come round again once the mailer has removed the archive sent under one.
bool flow_lists(platform::SharedFile& flow, const std::string& archive) {
    std::string text;
    char buf[4096];
    if (!flow.seek(0, SEEK_SET)) return false;
    while (std::size_t n = flow.read(buf, sizeof buf)) text.append(buf, n);
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && (line.front() == '#' || line.front() == '^')) line.remove_prefix(1);
        if (line == archive) return true;
        from = end + 1;
    }
    return false;
}

void report_stale_flag(RouterRun& run, const std::string& path, const BusyFlag& flag) {
    if (flag.removed_stale().empty()) return;
    run.out << "\n.. " << path << ": left behind (" << flag.removed_stale() << "); removed";
    write_log_text(run, run.clock.local(run.clock.now()),
                   "Removed the stale busy flag " + path + ": " + flag.removed_stale());
}

// The node's busy flag for the time its flow file is written, saying on the progress
// output what it found (and in the log, for a stale flag removed); nothing when the node
// waits, `waiting` being what waits with it.
std::unique_ptr<BusyFlag> take_busy_flag(RouterRun& run, const ftn::FtnAddress& attach_to,
                                         const std::string& waiting) {
    const std::string path = ftn::outbound_path(run.layout, attach_to, "bsy");
    auto busy = std::make_unique<BusyFlag>(path, run.clock.now());
    report_stale_flag(run, path, *busy);
    if (busy->held()) return busy;
    run.out << "\n.. " << path;
    if (busy->busy()) {
        run.out << ": the mailer is busy with " << ftn::format_address(attach_to);
        if (!busy->holder().empty()) run.out << " (" << busy->holder() << ")";
    } else {
        run.out << ": cannot be created";
    }
    run.out << "; " << waiting << " left for the next run";
    return nullptr;
}

// Appends the archive's line, its bytes on disk before the packet and the record go.
void list_in_flow_file(RouterRun& run, platform::SharedFile& flow, const PackingRecord& packed) {
    if (append_flow_line(flow, packed.archive_path())) {
        sync_file(flow.path());
        finish_packing(packed);
    } else {
        run.out << "\n...... Cannot write to " << flow.path();
        undo_packing(packed, run.out);
    }
}

// Opens a flow file for appending, with the progress lines; nothing
// (and a line saying so) when it cannot be opened.
std::unique_ptr<platform::SharedFile> open_flow_file(RouterRun& run, const std::string& flow_path,
                                                     const std::string& waiting) {
    run.out << "\n.. Looking for already existing " << flow_path;
    bool exists = platform::file_exists(flow_path);
    run.out << (exists ? "\n... Appending to " : "\n... Creating new ") << flow_path;
    auto flow = platform::share_open(flow_path, "a+b");
    if (!flow) run.out << "\n... Cannot open " << flow_path << "; " << waiting << " left for the next run";
    return flow;
}

bool pack_for_flow_file(RouterRun& run, const FoundPacket& packet, const Route& route,
                        const ftn::FtnAddress& attach_to, std::uint32_t now, int weekday) {
    std::string flow_path = ftn::outbound_path(run.layout, attach_to, ftn::flow_extension(route.flavour));
    ftn::make_outbound_directories(run.layout, attach_to);
    auto busy = take_busy_flag(run, attach_to, packet.path());
    if (!busy) return false;
    const bool existed = platform::file_exists(flow_path);
    auto flow = open_flow_file(run, flow_path, packet.path());
    if (!flow) return false;
    auto packed = pack(run, packet, route, now, weekday);
    if (packed) {
        run.out << "\n...... Successful!  Cleaning now..";
        list_in_flow_file(run, *flow, packed->record);
    }
    const bool empty = flow->size() == 0;
    flow->close();
    // A flow file made for this packet alone names nothing the mailer could send.
    if (!packed && !existed && empty) platform::delete_file(flow_path);
    return packed.has_value();
}

// Writes the attach message for a packed archive; the packet goes either way, but without
// a message the record stays, so the next run writes it.
void attach_archive(RouterRun& run, const PackingRecord& packed, const Route& route, const ftn::FtnAddress& attach_to,
                    const std::tm& local) {
    AttachMessage m{run.settings.own_address, attach_to, route.flavour, packed.archive_path(), local,
                    std::uint32_t(run.clock.now())};
    std::string bytes = attach_message_bytes(m);
    std::string path;
    auto msg = create_message_file(run.settings.message_directory, path);
    bool written = msg && msg->write(bytes) == bytes.size() && msg->close();
    if (written) {
        sync_file(path);
        finish_packing(packed);
        return;
    }
    // The archive holds the packet and stays.
    run.out << "\n...... Cannot write the attach message " << path << "; " << packed.archive_path()
            << " stays without attach until the next run";
    if (platform::file_exists(packed.packet_path())) platform::delete_file(packed.packet_path());
}

bool pack_for_attach_message(RouterRun& run, const FoundPacket& packet, const Route& route,
                             const ftn::FtnAddress& attach_to, std::uint32_t now, const std::tm& local) {
    auto packed = pack(run, packet, route, now, local.tm_wday);
    if (!packed) return false;
    run.out << "\n...... Successful!  Making *.MSG attach and cleaning..";
    attach_archive(run, packed->record, route, attach_to, local);
    return true;
}

// Resuming the packets of a run that was killed: each packing record tells the packet's
// destination and names; what is on disk tells how far that run got.

enum class ArchiveState { existed, made, none };

// Brings the record's archive to its own name: one there already is whole; a temporary
// archive without the packet beside it holds the packet's only copy; otherwise the
// packet is packed again (what a killed compressor left is removed first).
ArchiveState bring_archive_into_place(RouterRun& run, const PackingRecord& r, const Route& route) {
    if (platform::file_exists(r.archive_path())) return ArchiveState::existed;
    bool packet_left = platform::file_exists(r.packet_path());
    bool temp_left = platform::file_exists(r.temp_archive_path());
    if (!packet_left && temp_left) {
        run.out << "\n.. " << r.temp_archive_path() << " holds the only copy of " << r.packet_name;
        return place_archive(r, run.out) ? ArchiveState::made : ArchiveState::none;
    }
    if (!packet_left) {
        if (platform::file_exists(r.original_path()))
            run.out << "\n.. " << r.original_name << " was not renamed yet; it is packed as it is found";
        else
            run.out << "\n.. Nothing of it is left to send";
        remove_packing_record(r);
        return ArchiveState::none;
    }
    if (temp_left) {
        run.out << "\n.. Removing the half-made " << r.temp_archive_path();
        platform::delete_file(r.temp_archive_path());
    }
    if (pack_renamed(r, route.compressor, run.out)) return ArchiveState::made;
    run.packing_failed = true;
    const std::string text = "Mail to " + ftn::format_address(r.destination) + " not packed: " + route.compressor +
                             " failed or was not found; " + r.packet_name + " waits for the next run";
    write_log_text(run, run.clock.local(run.clock.now()), text);
    *run.err << "yarp: " << text << "\n";
    return ArchiveState::none;
}

// An archive found whole under its own name has been handed over already when the mailer
// has emptied it (sent, "#") or `handed` says so.
bool handed_over_already(RouterRun& run, const PackingRecord& r, ArchiveState state, bool handed) {
    if (state != ArchiveState::existed) return false;
    if (platform::file_size(r.archive_path()) == 0) {
        run.out << "\n.. " << r.archive_path() << " is empty: the mailer has sent it";
        return true;
    }
    if (handed) run.out << "\n.. " << r.archive_path() << " is handed to the mailer already";
    return handed;
}

void resume_in_flow_file(RouterRun& run, const PackingRecord& r, const Route& route,
                         const ftn::FtnAddress& attach_to) {
    std::string flow_path = ftn::outbound_path(run.layout, attach_to, ftn::flow_extension(route.flavour));
    ftn::make_outbound_directories(run.layout, attach_to);
    auto busy = take_busy_flag(run, attach_to, r.packet_name);
    if (!busy) return;
    const bool existed = platform::file_exists(flow_path);
    auto flow = open_flow_file(run, flow_path, r.packet_name);
    if (!flow) return;
    ArchiveState state = bring_archive_into_place(run, r, route);
    if (state == ArchiveState::none) {
        const bool empty = flow->size() == 0;
        flow->close();
        if (!existed && empty) platform::delete_file(flow_path);
        return;
    }
    bool listed = state == ArchiveState::existed && flow_lists(*flow, r.archive_path());
    if (handed_over_already(run, r, state, listed)) {
        finish_packing(r);
    } else {
        run.out << (state == ArchiveState::existed ? "\n...... Whole but in no flow file yet; listing it.."
                                                   : "\n...... Successful!  Cleaning now..");
        list_in_flow_file(run, *flow, r);
    }
    flow->close();
}

void resume_with_attach_message(RouterRun& run, const PackingRecord& r, const Route& route,
                                const ftn::FtnAddress& attach_to, const std::tm& local) {
    ArchiveState state = bring_archive_into_place(run, r, route);
    if (state == ArchiveState::none) return;
    bool attached = state == ArchiveState::existed &&
                    attach_message_exists(run.settings.message_directory, r.archive_path());
    if (handed_over_already(run, r, state, attached)) {
        finish_packing(r);
        return;
    }
    run.out << (state == ArchiveState::existed ? "\n...... Whole but attached to no message yet; attaching it.."
                                               : "\n...... Successful!  Making *.MSG attach and cleaning..");
    attach_archive(run, r, route, attach_to, local);
}

void resume_packing(RouterRun& run, const PackingRecord& r) {
    run.out << "\n. Found " << r.record_path() << ": " << r.original_name << " for "
            << ftn::format_address(r.destination) << ", left unfinished by an earlier run";
    const Route* route = choose_route(run.settings.routes, r.destination);
    if (!route) {
        run.out << "\n.. No route takes it; left alone";
        return;
    }
    ftn::FtnAddress attach_to = attach_to_address(*route, r.destination);
    std::tm local = run.clock.local(run.clock.now());
    write_log_text(run, local,
                   "Finishing mail to " + ftn::format_address(r.destination) + " attached to " +
                       ftn::format_address(attach_to) + " left unfinished in " + r.record_path());
    if (run.settings.fd_mode)
        resume_with_attach_message(run, r, *route, attach_to, local);
    else
        resume_in_flow_file(run, r, *route, attach_to);
}

void resume_directory(RouterRun& run, const std::string& directory) {
    // A flag that a killed run left (ours or the mailer's) keeps the mailer from its node
    // too, also where no packet for the node is waiting.
    for (const platform::DirEntry& e : platform::find_files(directory, "*.bsy", platform::Attr::normal)) {
        const std::string path = platform::join_path(directory, e.name);
        report_stale_flag(run, path, BusyFlag(path, run.clock.now()));
    }
    FoundRecords found = find_packing_records(directory);
    struct Cleaner {
        RouterRun& run;
        const std::string& directory;
        ~Cleaner() {
            // After the resumption, which may still find its own archive emptied.
            const std::vector<std::string> removed = remove_sent_archives(directory);
            if (removed.empty()) return;
            std::string names;
            for (const std::string& n : removed) names += " " + n;
            run.out << "\n. Removed the sent (emptied) archives" << names;
            write_log_text(run, run.clock.local(run.clock.now()),
                           "Removed " + std::to_string(removed.size()) + " sent archive(s) in " + directory + ":" + names);
        }
    } cleaner{run, directory};
    for (const std::string& path : found.unreadable)
        run.out << "\n. " << path << " is no packing record yarp can read; left alone";
    for (const PackingRecord& r : found.records) {
        // A packet of that run may reach the same system as one of this run: never under
        // the same name.
        if (auto t = time_of_packet_name(r.packet_name)) run.next_name_time = std::max(run.next_name_time, *t + 1);
    }
    for (const PackingRecord& r : found.records) resume_packing(run, r);
}

// False when no route takes the packet.
bool process_packet(RouterRun& run, const FoundPacket& packet) {
    const Route* route = choose_route(run.settings.routes, packet.destination);
    if (!route) return false;
    ftn::FtnAddress attach_to = attach_to_address(*route, packet.destination);
    std::time_t now = run.clock.now();
    std::tm local = run.clock.local(now);
    // The "packed via" line stands for a packet that was packed.
    const bool packed = run.settings.fd_mode
                            ? pack_for_attach_message(run, packet, *route, attach_to, std::uint32_t(now), local)
                            : pack_for_flow_file(run, packet, *route, attach_to, std::uint32_t(now), local.tm_wday);
    if (packed) write_log_line(run, local, packet.destination, attach_to, route->compressor);
    return true;
}

// A clear reason on `err` and false when the run cannot start.
bool check_settings(const RouterSettings& s, const std::string& config, std::ostream& err) {
    auto at = [&](int line) { return config + (line ? ":" + std::to_string(line) : std::string()) + ": "; };
    if (s.outbound_path.empty()) {
        err << "yarp: no OUTBOUND in the configuration " << config << "\n";
        return false;
    }
    if (!platform::directory_exists(s.outbound_path)) {
        err << at(s.outbound_line) << "the OUTBOUND directory " << s.outbound_path << " does not exist\n";
        return false;
    }
    const std::string log_dir = platform::dir_name(s.log_file);
    if (!log_dir.empty() && !platform::directory_exists(log_dir)) {
        err << at(s.log_file_line) << "the directory " << log_dir << " of LOGFILE " << s.log_file
            << " does not exist\n";
        return false;
    }
    if (!s.fd_mode) return true;
    if (s.message_directory.empty()) {
        err << "yarp: FD mode needs MSGDIR in the configuration " << config << "\n";
        return false;
    }
    if (!platform::directory_exists(s.message_directory)) {
        err << at(s.message_directory_line) << "the MSGDIR directory " << s.message_directory
            << " does not exist\n";
        return false;
    }
    return true;
}

}  // namespace

// Swallows the progress lines of a run that nobody watches.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

int run_yarp(std::vector<std::string> args, const platform::Clock& clock, std::ostream& shown_out,
             std::ostream& err, bool show_progress) {
    switch (platform::console_request(args)) {
        case platform::ConsoleRequest::help: shown_out << kUsageText; return 0;
        case platform::ConsoleRequest::version: shown_out << "yarp 0.1\n"; return 0;
        case platform::ConsoleRequest::none: break;
    }
    const bool verbose = platform::take_verbose_flag(args);
    NullBuffer nothing;
    std::ostream quiet(&nothing);
    std::ostream& out = verbose || show_progress ? shown_out : quiet;
    out << "\nYARP Router/Packer Util\n" << "Compiled on " << __DATE__ << " " << __TIME__ << "\n";
    if (args.size() != 1) {
        err << kUsageText;
        return 1;
    }
    std::vector<std::string> problems;
    auto settings = read_router_config(args[0], problems);
    if (!settings) {
        err << "yarp: cannot read the configuration file " << args[0] << "\n";
        err << "\nCould you *PLEASE* configure me?\n";
        return 1;
    }
    for (const auto& p : problems) err << p << "\n";
    if (!problems.empty()) {
        // The log, where it can be written, tells them too: it is what a cron run leaves.
        const std::string log_dir = platform::dir_name(settings->log_file);
        if (!settings->log_file.empty() && (log_dir.empty() || platform::directory_exists(log_dir))) {
            if (auto log = platform::share_open(settings->log_file, "a+b"))
                for (const auto& p : problems) write_log_line_to(*log, clock.local(clock.now()), p);
        }
        err << args[0] << ": " << problems.size() << " mistake(s) in the configuration; nothing was packed\n";
        return 1;
    }
    if (!check_settings(*settings, args[0], err)) return 1;

    RouterRun run{std::move(*settings), {}, clock, out, nullptr, &err};
    run.settings.outbound_path = absolute_directory(run.settings.outbound_path);
    run.layout = {run.settings.outbound_path, run.settings.own_address.zone};
    if (!run.settings.log_file.empty()) {
        run.log = platform::share_open(run.settings.log_file, "a+b");
        if (!run.log) err << "yarp: cannot open the log file " << run.settings.log_file << "; no log is written\n";
    }

    bool routed = walk_outbound(
        run.settings.outbound_path, run.settings.own_address.zone, out,
        [&](const std::string& directory) { resume_directory(run, directory); },
        [&](const FoundPacket& p) { return process_packet(run, p); });
    if (!routed) {
        err << "\nCould you *PLEASE* configure me?\n";
        return 1;
    }
    out << "\n";
    return run.packing_failed ? kExitPackingFailed : 0;
}

}  // namespace yarp
