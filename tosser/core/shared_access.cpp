#include "tosser/core/shared_access.h"

#include <algorithm>

#include "tosser/core/core_context.h"
#include "tosser/core/helper_thread.h"
#include "tosser/core/text_format.h"

namespace qir {

using platform::OpenError;

void FileCloser::operator()(platform::SharedFile* f) const {
    if (registry) registry->forget(f);
    delete f;
}

OpenFiles::~OpenFiles() {
    // Files that outlive the registry must not reach back into it.
    files_.clear();
}

File OpenFiles::track(std::unique_ptr<platform::SharedFile> f) {
    if (!f) return File(nullptr, FileCloser{this});
    files_.insert(f.get());
    return File(f.release(), FileCloser{this});
}

void OpenFiles::close_all() {
    for (auto* f : files_) f->close();
}

File share_open(CoreContext& ctx, const std::string& path, std::string_view mode,
                OpenError* err, platform::NameCase name_case) {
    OpenError e = OpenError::none;
    // An open that may make or cut a file is a change like a write: the journal's records
    // go first.
    if (mode.find_first_of("wa+") != std::string_view::npos && !ctx.journal.flush_pending() && !ctx.ending)
        end_run(ctx, format_text("Can't write %s", ctx.journal.path().c_str()));
    auto f = ctx.fs.share_open(path, mode, &e, name_case);
    if (err) *err = e;
    // While the run is ending, a file that cannot be opened is simply not opened.
    if (!f && e == OpenError::too_many_open && !ctx.ending) end_run(ctx, "Too many open files!");
    return adopt_file(ctx, std::move(f));
}

File adopt_file(CoreContext& ctx, std::unique_ptr<platform::SharedFile> f) {
    if (f) f->set_before_change([&ctx] { return ctx.journal.flush_pending(); });
    return ctx.open_files.track(std::move(f));
}

void close_files(CoreContext& ctx, std::vector<File> files) {
    // A close costs the kernel a few microseconds; a few hundred are not worth a thread.
    constexpr std::size_t kFilesEachHelper = 256;
    const std::size_t helpers = std::min(HelperThread::for_this_machine(), files.size() / kFilesEachHelper);
    if (helpers == 0 || !ctx.fs.usable_from_threads()) return;  // closed as they go
    std::vector<std::vector<std::unique_ptr<platform::SharedFile>>> shares(helpers);
    std::size_t next = 0;
    for (File& f : files) {
        if (!f) continue;
        // What a helper closes needs nothing of the run: no buffer left, no journal asked.
        f->flush();
        f->set_before_change(nullptr);
        OpenFiles* registry = f.get_deleter().registry;
        platform::SharedFile* raw = f.release();
        if (registry) registry->forget(raw);
        shares[next++ % helpers].emplace_back(raw);
    }
    std::vector<std::unique_ptr<HelperThread>> closers;
    for (auto& share : shares) {
        closers.push_back(std::make_unique<HelperThread>());
        auto held = std::make_shared<std::vector<std::unique_ptr<platform::SharedFile>>>(std::move(share));
        closers.back()->run([held] { held->clear(); });
    }
    for (auto& c : closers) c->wait();
}

File retry_open(CoreContext& ctx, const std::string& path, std::string_view mode,
                const RetryOptions& options, OpenError* err) {
    const unsigned limit = options.limit ? *options.limit : ctx.settings.shareretries;
    unsigned count = options.go_on_counting ? ctx.retry_counter : 0;
    auto show_count = [&] {
        if (!options.own_count) ctx.retry_counter = static_cast<std::uint16_t>(count);
    };
    show_count();
    for (;;) {
        OpenError e = OpenError::none;
        File f;
        if (!options.directory_is_missing || !ctx.fs.directory_exists(path))
            f = share_open(ctx, path, mode, &e, options.name_case);
        if (!f && options.directory_is_missing && ctx.fs.directory_exists(path))
            e = OpenError::not_found;
        if (err) *err = e;
        if (f) return f;
        if (options.go_on_counting && count >= limit) return f;
        ++count;
        show_count();
        if (!options.go_on_counting && count >= limit) return f;
        // A missing file (or directory) does not come back by waiting; only a holder goes
        // away. Overlapping runs would otherwise wait out every packet the other deleted.
        if (e == OpenError::not_found) return f;
        if (options.only_while_held && e != OpenError::access_denied) return f;
        if (options.beep) ctx.screen.putch('\a');
        if (options.wait)
            options.wait(count);
        else
            ctx.clock.sleep_seconds(1);
    }
}

namespace {

// The retry line on the top row, shown while the caller's window, colour and cursor are
// kept and put back afterwards.
void show_share_retry(CoreContext& ctx, const std::string& path) {
    auto& s = ctx.screen;
    const auto window = s.current_window();
    const int x = s.wherex(), y = s.wherey();
    const auto attr = s.attr();
    s.window(1, 1, platform::TextScreen::kCols, platform::TextScreen::kRows);
    s.gotoxy(1, 1);
    s.textattr(12);
    s.cputs(format_text("Share retry #%u of %u on %s", unsigned(ctx.retry_counter),
                        unsigned(ctx.settings.shareretries), path.c_str())
                .substr(0, platform::TextScreen::kCols - 1));
    ctx.clock.sleep_seconds(1);
    s.gotoxy(1, 1);
    s.textattr(7);
    s.clreol();
    s.window(window.left, window.top, window.right, window.bottom);
    s.gotoxy(x, y);
    s.textattr(attr);
}

}  // namespace

File open_or_create(CoreContext& ctx, const std::string& path, platform::NameCase name_case) {
    // Only a holder goes away by waiting; a missing directory or a name that is a
    // directory does not.
    RetryOptions options;
    options.only_while_held = true;
    options.name_case = name_case;
    options.wait = [&](unsigned) { show_share_retry(ctx, path); };
    OpenError e = OpenError::none;
    if (File f = retry_open(ctx, path, "r+b", options, &e)) return f;
    if (e != OpenError::access_denied) {
        options.wait = nullptr;
        if (File f = retry_open(ctx, path, "w+b", options)) return f;
    }
    end_run(ctx, format_text("Can't create %s", path.c_str()));
}

File open_new_numbered(CoreContext& ctx, const std::string& path, bool* taken,
                       OpenError* err, platform::NameCase name_case) {
    OpenError e = OpenError::none;
    ctx.journal.will_create(ctx, path);
    File f = share_open(ctx, path, "wbx", &e, name_case);
    // A file there that another program holds counts as taken too: it may have locked
    // the file in the moment between its making and our lock.
    *taken = e == OpenError::exists || (e == OpenError::access_denied && ctx.fs.file_exists(path));
    if (*taken) ctx.journal.not_created(ctx, path);
    if (err) *err = e;
    return f;
}

namespace {

// Handles left past what every run needs beside its kept files.
std::size_t kept_file_handles(CoreContext& ctx) {
    constexpr std::size_t kReserve = 64;
    const std::size_t handles = ctx.fs.handle_budget();
    return handles > kReserve ? handles - kReserve : 0;
}

}  // namespace

std::size_t open_file_share(CoreContext& ctx, std::size_t files_each) {
    constexpr std::size_t kMost = 256;
    return std::clamp<std::size_t>(kept_file_handles(ctx) / 4 / std::max<std::size_t>(files_each, 1), 1, kMost);
}

std::size_t dupe_file_share(CoreContext& ctx) {
    return std::max<std::size_t>(kept_file_handles(ctx) / 4 * 3, 1);
}

}  // namespace qir
