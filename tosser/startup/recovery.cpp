#include "tosser/startup/recovery.h"

#include <filesystem>

#include "platform/paths.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// Another run may be tossing a large batch; waiting on it beats piling up behind it.
constexpr unsigned kJournalTries = 1800;

// The path as its components, "." dropped and ".." taken back; nothing for a path that
// climbs out of where it starts, or is empty.
std::optional<std::filesystem::path> normal(const std::string& p) {
    if (p.empty()) return std::nullopt;
    std::filesystem::path n = std::filesystem::path(p).lexically_normal();
    for (const auto& part : n)
        if (part == "..") return std::nullopt;
    if (!n.empty() && n.filename().empty()) n = n.parent_path();  // a trailing separator
    return n;
}

// Names are case-blind: a base found on the disk as "Msgs/Fido" is the "msgs/fido" of the
// configuration.
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    return equal_ignoring_case(a.string(), b.string());
}

// Is `p` the root or below it?
bool within(const std::filesystem::path& p, const std::string& root) {
    const auto r = normal(root);
    if (!r) return false;
    auto pi = p.begin();
    for (auto ri = r->begin(); ri != r->end(); ++ri, ++pi)
        if (pi == p.end() || !same_name(*pi, *ri)) return false;
    return true;
}

// A base path names files by its own name and an extension ("general.sqd").
bool named_after(const std::filesystem::path& p, const std::string& base) {
    const auto b = normal(base);
    if (!b || b->filename().empty()) return false;
    const std::string name = p.filename().string(), start = b->filename().string();
    return same_name(p.parent_path(), b->parent_path()) && name.size() >= start.size() &&
           equal_ignoring_case(std::string_view(name).substr(0, start.size()), start);
}

// The outbound directory of another zone: the base name, a dot and three hex digits.
bool zone_outbound(const std::filesystem::path& p, const std::string& outbound) {
    const auto o = normal(outbound);
    if (!o || o->filename().empty()) return false;
    const std::string base = o->filename().string();
    for (std::filesystem::path dir = p; !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (!same_name(dir.parent_path(), o->parent_path())) continue;
        const std::string name = dir.filename().string();
        if (name.size() != base.size() + 4 ||
            !equal_ignoring_case(std::string_view(name).substr(0, base.size()), base) ||
            name[base.size()] != '.')
            return false;
        for (std::size_t i = base.size() + 1; i < name.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
        return true;
    }
    return false;
}

void set_aside(RunContext& ctx, const std::string& text, const char* why) {
    const std::string& path = ctx.journal.path();
    std::string aside = path + ".bad";
    for (const char* c = "0123456789"; *c && ctx.fs.file_exists(aside); ++c)
        aside = path + ".bd" + *c;
    File f = share_open(ctx, aside, "wb");
    const bool kept = f && f->write(text) == text.size() && f->close();
    log_line(ctx, "Journal %s %s, set aside as %s; nothing undone", path.c_str(), why,
             kept ? aside.c_str() : "(not written)");
    ctx.journal.discard(ctx);
}

}  // namespace

std::string journal_path(const RunContext& ctx) {
    const Settings& s = ctx.settings;
    if (!s.journal.empty()) return s.journal;
    return platform::join_path(platform::dir_name(s.config_name), "qir.jnl");
}

bool inside_configured_places(RunContext& ctx, const std::string& path) {
    const auto p = normal(path);
    if (!p) return false;
    const Settings& s = ctx.settings;
    for (const std::string* dir : {&s.inbound, &s.outbound, &s.badmaildir, &s.fixpath, &s.msgdir,
                                   &s.hmsgdir, &s.emsgdir, &s.wcmsgdir, &s.nxmsgdir})
        if (!dir->empty() && within(*p, *dir)) return true;
    if (!s.outbound.empty() && zone_outbound(*p, s.outbound)) return true;
    for (const DupeArea& d : ctx.tables.dupe_areas)
        if (const auto f = normal(d.file_name); f && same_name(*f, *p)) return true;
    // The area iteration is the context's own; recovery runs before any phase uses it.
    for (AreaRecord* a = first_area(ctx); a; a = next_area(ctx))
        if (a->has_path && (within(*p, a->path) || named_after(*p, a->path))) return true;
    return false;
}

void open_journal(RunContext& ctx) {
    const std::string path = journal_path(ctx);
    RetryOptions options;
    options.only_while_held = true;
    options.limit = kJournalTries;
    options.own_count = true;
    options.wait = [&](unsigned count) {
        if (count == 1) log_line(ctx, "Waiting for the qir run that holds %s", path.c_str());
        ctx.clock.sleep_seconds(1);
    };
    platform::OpenError err = platform::OpenError::none;
    File f = retry_open(ctx, path, "r+b", options, &err);
    if (!f) {
        if (err == platform::OpenError::access_denied)
            end_run(ctx, format_text("Another qir run holds %s", path.c_str()));
        // Without a journal the run works as before, but what it leaves after a kill is
        // not undone.
        log_line(ctx, "Journal %s cannot be made; an interrupted run cannot be undone", path.c_str());
        return;
    }
    ctx.journal.open(std::move(f));

    const std::string text = ctx.journal.read_all();
    if (text.empty()) return;
    const std::optional<JournalState> state = parse_journal(text);
    if (!state) return set_aside(ctx, text, "cannot be read");
    if (!state->unfinished.empty()) {
        const auto allowed = [&](const std::string& p) { return inside_configured_places(ctx, p); };
        if (!undo_changes(ctx, state->unfinished, allowed))
            return set_aside(ctx, text, "names a file outside the configured directories");
        ctx.journal.undone(ctx);
        log_line(ctx, "Undid the unfinished message of a run that stopped (%u changes)",
                 unsigned(state->unfinished.size()));
    }
    ctx.journal.set_recovered(state->inbound);
}

}  // namespace qir
