/*
 * Takes finished files out of their directory at once by moving them into a subdirectory, and
 * leaves the slower deletion to a helper. finish() must come last, since it waits for those
 * deletions and then removes the subdirectories.
 */
#include "tosser/import/tossed_files.h"

#include "platform/paths.h"
#include "tosser/areas/run_context.h"

namespace qir {

namespace {

constexpr const char* kAside = ".qir-tossed";

}  // namespace

TossedFiles::TossedFiles(RunContext& ctx) : ctx_(ctx), background_(ctx.fs.usable_from_threads()) {}

std::string TossedFiles::aside(const std::string& dir) {
    const std::string path = platform::join_path(dir, kAside);
    if (asides_.count(path)) return path;
    if (!ctx_.fs.make_directory(path)) return "";
    asides_.insert(path);
    return path;
}

void TossedFiles::remove(const std::string& dir, const std::string& name) {
    const std::string full = platform::join_path(dir, name);
    const std::string to = background_ ? aside(dir) : "";
    // Without a subdirectory, or when the move fails, the file is deleted in place before
    // returning.
    if (to.empty() || !ctx_.fs.replace_file(full, platform::join_path(to, name))) {
        ctx_.fs.delete_file(full);
        return;
    }
    platform::FileSystem& fs = ctx_.fs;
    // The path is captured by value because the task may run after this call's locals are gone.
    helper_.run([&fs, gone = platform::join_path(to, name)] { fs.delete_file(gone); });
}

void TossedFiles::clear_left_over(const std::string& dir) {
    const std::string path = platform::join_path(dir, kAside);
    if (!ctx_.fs.directory_exists(path)) return;
    // Noted even when nothing runs in the background, so that finish() removes the directory too.
    asides_.insert(path);
    for (const platform::DirEntry& e : ctx_.fs.find_files(path, "*")) {
        if (background_) {
            platform::FileSystem& fs = ctx_.fs;
            helper_.run([&fs, gone = platform::join_path(path, e.name)] { fs.delete_file(gone); });
        } else {
            ctx_.fs.delete_file(platform::join_path(path, e.name));
        }
    }
}

void TossedFiles::finish() {
    // Waiting comes first: a directory that still holds files cannot be removed.
    helper_.wait();
    for (const std::string& path : asides_) ctx_.fs.remove_directory(path);
    asides_.clear();
}

}  // namespace qir
