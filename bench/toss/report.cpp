/*
 * Prints benchmark results on standard output as aligned tables, with explanations under them.
 * print_comparison goes over the same rows several times: for the figures, for what went wrong,
 * for ratios against the first row and for the system calls. The two scaling printers instead take
 * one program's runs at growing sizes. Programs that did not run get their reason in place of
 * figures, and runs of the first packet alone get dashes for the measurements.
 */
#include "bench/toss/report.h"

#include <cstdio>

namespace toss_bench {

namespace {

constexpr double kMB = 1e6;  // MB/s are of inbound packet bytes, in millions

// A zero time gives 0 rather than infinity, which matters because callers cast the result to
// size_t.
double per_second(double count, double seconds) { return seconds > 0 ? count / seconds : 0; }

std::string of_messages(std::size_t got, std::size_t want) {
    return got == want ? with_commas(got) + " (all)" : with_commas(got) + " of " + with_commas(want);
}

std::string syscalls_per_message(const ProgramResult& r) {
    // The dash stands both for a run whose calls were not counted and for one without messages,
    // where the division would have no meaning.
    if (!r.syscalls || r.messages == 0) return "-";
    char s[32];
    std::snprintf(s, sizeof s, "%.1f", double(r.syscalls->total) / double(r.messages));
    return s;
}

void print_row(const Workload& w, const ProgramResult& r) {
    if (!r.not_run.empty()) {
        std::printf("  %-18s not run: %s\n", r.name.c_str(), r.not_run.c_str());
        return;
    }
    // Only the first packet was tossed, so time, rates and memory say nothing about the workload
    // and are dashed out. The arrival counts and the exit code still hold for that packet.
    if (r.probe_only()) {
        std::printf("  %-18s %-17s %-17s %-7s %4d %8s %9s %7s %8s %9s\n", r.name.c_str(),
                    of_messages(r.stored, r.messages).c_str(),
                    r.sent_on ? of_messages(*r.sent_on, r.messages).c_str() : "-",
                    r.bad ? with_commas(*r.bad).c_str() : "-", r.timed.exit_code, "-", "-", "-", "-", "-");
        return;
    }
    const double secs = r.timed.wall_seconds;
    // The column widths repeat those of the header in print_comparison and of the probe row above,
    // so all three must change together. Rates are cut to whole messages: 1,000 in 0.3 s shows as
    // 3,333. Peak memory goes from KB to units of 1024 KB, so 2048 shows as 2.0.
    std::printf("  %-18s %-17s %-17s %-7s %4d %8.2f %9s %7.1f %8.1f %9s\n", r.name.c_str(),
                of_messages(r.stored, r.messages).c_str(),
                r.sent_on ? of_messages(*r.sent_on, r.messages).c_str() : "-",
                r.bad ? with_commas(*r.bad).c_str() : "-", r.timed.exit_code, secs,
                with_commas(std::size_t(per_second(double(r.messages), secs))).c_str(),
                per_second(double(w.packet_bytes) / kMB, secs), double(r.timed.peak_kb) / 1024.0,
                syscalls_per_message(r).c_str());
}

// Prints the first case that fits and leaves its line open, so that the bad mail count can follow
// before the line break. A run with nothing to explain returns without output.
void print_findings(const ProgramResult& r) {
    if (!r.not_run.empty()) return;
    // The probe case must come first, as its counts cover one packet only. It prints 0 stored
    // without reading r.stored, so full_messages may be set only when the probe stored nothing.
    // Further down, the test of all_arrived also catches a right total spread wrongly: one area
    // short by 2 and another over by 2 still make two wrong areas.
    if (r.probe_only())
        std::printf("  %s: 0 of %s stored from the first packet alone, so the run of all %s was "
                    "left out", r.name.c_str(), with_commas(r.messages).c_str(),
                    with_commas(r.full_messages).c_str());
    else if (r.stored == 0)
        std::printf("  %s: 0 of %s stored", r.name.c_str(), with_commas(r.messages).c_str());
    else if (!r.all_arrived())
        std::printf("  %s: NOT ALL ARRIVED: %s of %s stored, %zu areas hold a wrong number",
                    r.name.c_str(), with_commas(r.stored).c_str(), with_commas(r.messages).c_str(),
                    r.areas_short);
    else if (r.sent_on && *r.sent_on != r.messages)
        std::printf("  %s: every message stored, but %s of %s sent on", r.name.c_str(),
                    with_commas(*r.sent_on).c_str(), with_commas(r.messages).c_str());
    else
        return;
    if (r.bad && *r.bad > 0) std::printf(" (%s in bad mail)", with_commas(*r.bad).c_str());
    std::printf("\n");
    if (!r.log_note.empty()) std::printf("    its log: %s\n", r.log_note.c_str());
}

void print_syscall_mix(const ProgramResult& r) {
    if (!r.not_run.empty()) return;
    if (!r.syscalls) {
        std::printf("    %-18s %s\n", r.name.c_str(), r.syscalls_note.c_str());
        return;
    }
    std::printf("    %-18s", r.name.c_str());
    std::size_t shown = 0;
    for (const auto& [name, calls] : r.syscalls->by_name) {
        // Takes the first six entries as they come, so by_name must already be ordered by falling
        // count for the heading "the most frequent" to be true.
        if (shown++ == 6) break;
        std::printf(" %s %.2f", name.c_str(), double(calls) / double(r.messages));
    }
    std::printf("\n");
}

}  // namespace

std::string with_commas(std::size_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: 1234567 gets one at i = 1 (6 left) and at i = 4 (3 left), giving 1,234,567. The
        // test of i keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void print_workload(const Workload& w, const std::string& base_shown) {
    // The size per message is in thousands of bytes: 5,000,000 bytes over 2,000 messages show as
    // 2.50 KB. An empty workload is divided by 1 instead of 0.
    std::printf("\n== %s bases: %s echomail messages in %s Type 2+ packets (%.1f MB, %.2f KB a "
                "message), %zu areas%s, one downlink ==\n",
                base_shown.c_str(), with_commas(w.shape.messages).c_str(),
                with_commas(w.packets).c_str(), double(w.packet_bytes) / kMB,
                double(w.packet_bytes) / double(w.shape.messages ? w.shape.messages : 1) / 1e3,
                w.shape.areas, w.shape.fast_search ? " (qir: fast_search)" : "");
}

// rows must not be empty, since front() is taken without a test, and qir must be its first row,
// since the ratio lines name it.
void print_comparison(const Workload& w, const std::vector<ProgramResult>& rows) {
    std::printf("  %-18s %-17s %-17s %-7s %4s %8s %9s %7s %8s %9s\n", "program", "stored", "sent on",
                "bad", "exit", "wall s", "msgs/s", "MB/s", "peak MB", "calls/msg");
    for (const ProgramResult& r : rows) print_row(w, r);
    for (const ProgramResult& r : rows) print_findings(r);

    // A ratio means something only between runs that did all the work.
    const ProgramResult& qir = rows.front();
    // The loop condition includes qir's own result, so if qir fell short no ratio is printed at
    // all; another program that fell short only loses its own line.
    for (std::size_t i = 1; i < rows.size() && qir.did_it_all(); ++i) {
        const ProgramResult& other = rows[i];
        if (!other.did_it_all() || other.timed.wall_seconds <= 0) continue;
        // Above 1 means qir was faster: 30 s against qir's 20 s gives 1.50. For the floor the
        // inverse is printed: 5 s against 20 s gives 0.25, shown as 4.00 times as long.
        double ratio = other.timed.wall_seconds / qir.timed.wall_seconds;
        // Keeps the first word, "crashmail" from "crashmail TOSS"; a name without a blank stays
        // whole, because substr accepts npos as a length.
        std::string short_name = other.name.substr(0, other.name.find(' '));
        if (other.sent_on)  // another tosser
            std::printf("  qir/%s: %.2f (qir tosses %.2f times as many messages a second)\n",
                        short_name.c_str(), ratio, ratio);
        else                // the floor: how far above it qir stays
            std::printf("  qir takes %.2f times as long as the %s\n", 1 / ratio, other.name.c_str());
    }
    bool counted = false;
    // One counted row is enough to print the section, where the others then show their own note.
    // With none counted, the first row's note speaks for all.
    for (const ProgramResult& r : rows) counted = counted || r.syscalls;
    if (!counted) {
        std::printf("  system calls: %s\n", rows.front().syscalls_note.c_str());
        return;
    }
    std::printf("  system calls per message, the most frequent:\n");
    for (const ProgramResult& r : rows) print_syscall_mix(r);
}

void print_scaling(const std::string& base_shown, const std::vector<ScalePoint>& points) {
    std::printf("\n== qir alone, %s bases: cost per message as the batch grows ==\n", base_shown.c_str());
    // Starts false for an empty list, which keeps front() and back() below from being called on
    // it.
    bool none_ran = !points.empty();
    for (const ScalePoint& p : points) none_ran = none_ran && !p.qir.not_run.empty();
    if (none_ran && points.front().qir.not_run == points.back().qir.not_run) {
        std::printf("  not run: %s\n", points.front().qir.not_run.c_str());
        return;
    }
    // µ takes two bytes, so its column is padded by hand.
    std::printf("  %12s %-17s %8s %9s   µs/msg  peak MB\n", "messages", "stored", "wall s", "msgs/s");
    for (const ScalePoint& p : points) {
        const ProgramResult& r = p.qir;
        if (!r.not_run.empty()) {
            std::printf("  %12s not run: %s\n", with_commas(p.messages).c_str(), r.not_run.c_str());
            continue;
        }
        double secs = r.timed.wall_seconds;
        // For 10,000 messages in 2 s this shows 5,000 msgs/s and 200.0 microseconds a message.
        std::printf("  %12s %-17s %8.2f %9s %8.1f %8.1f\n", with_commas(p.messages).c_str(),
                    of_messages(r.stored, r.messages).c_str(), secs,
                    with_commas(std::size_t(per_second(double(p.messages), secs))).c_str(),
                    p.messages ? secs * 1e6 / double(p.messages) : 0.0,
                    double(r.timed.peak_kb) / 1024.0);
    }
}

void print_area_scaling(const std::string& base_shown, std::size_t messages, bool fast_search,
                        const std::vector<ScalePoint>& points) {
    std::printf("\n== qir alone, %s bases: cost per message of %s messages as the areas grow%s ==\n",
                base_shown.c_str(), with_commas(messages).c_str(), fast_search ? " (fast_search)" : "");
    std::printf("  %12s %-17s %8s %9s   µs/msg  peak MB  vs first\n", "areas", "stored", "wall s", "msgs/s");
    double first = 0;
    for (const ScalePoint& p : points) {
        const ProgramResult& r = p.qir;
        if (!r.not_run.empty()) {
            std::printf("  %12s not run: %s\n", with_commas(p.messages).c_str(), r.not_run.c_str());
            continue;
        }
        const double secs = r.timed.wall_seconds;
        // The points' messages field holds an area count here, so the cost is divided by the batch
        // size passed in.
        const double cost = messages ? secs * 1e6 / double(messages) : 0.0;
        // The base is the first point that ran with a cost above zero, so a point that did not run
        // hands the role to the next.
        if (first == 0) first = cost;
        // A ratio measured apart wins over the one worked out from the costs shown, where 150
        // against a first cost of 100 gives 1.50.
        const double vs_first = p.vs_first ? *p.vs_first : first > 0 ? cost / first : 0.0;
        std::printf("  %12s %-17s %8.2f %9s %8.1f %8.1f %9.2f\n", with_commas(p.messages).c_str(),
                    of_messages(r.stored, r.messages).c_str(), secs,
                    with_commas(std::size_t(per_second(double(messages), secs))).c_str(), cost,
                    double(r.timed.peak_kb) / 1024.0, vs_first);
    }
    bool in_turn = false;
    // A single point with its own ratio is enough to bring the note below the table.
    for (const ScalePoint& p : points) in_turn = in_turn || p.vs_first;
    if (in_turn)
        std::printf("  (the counts run in turn; vs first is the median of the rounds' wall-time ratios)\n");
}

}  // namespace toss_bench
