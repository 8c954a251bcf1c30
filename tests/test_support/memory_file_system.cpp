/*
 * Keeps a whole directory tree as one ordered map from canonical path to node, with no links
 * between parent and child. Parents, children and subtrees are worked out from the key text, so
 * every key must come from canonical() or be built from such keys. Calls that ignore letter case
 * first run the path through resolve_case() and then look up the exact result. Handles share
 * ownership of a file's bytes and lock with the map, so both survive a delete or a rename of the
 * entry.
 */
#include "tests/test_support/memory_file_system.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/paths.h"

namespace ftn_test {

using platform::OpenError;

// Shared by the map's node and the open handle. The lock lives here and not in the handle, so any
// later open of the same node sees it.
struct MemoryFile {
    std::string bytes;
    bool locked = false;
    std::time_t mtime = 0;

    void touch() { mtime = std::time(nullptr); }
};

namespace {

// The path as a key: "/" and the components, "." and empty ones dropped, ".." applied.
std::string canonical(std::string_view path) {
    // "/a/./b//../c" collects a, b, drops b at "..", then adds c, giving "/a/c". A ".." with
    // nothing left to drop stays at the root, and "a" and "/a" give the same key.
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string key;
    for (std::string_view part : parts) {
        key += '/';
        key += part;
    }
    return key.empty() ? "/" : key;
}

// Expects a canonical key, which always holds a slash: "/out/x" gives "/out", "/out" gives "/",
// and the root is its own parent.
std::string parent_key(const std::string& key) {
    const std::size_t slash = key.rfind('/');
    return slash == 0 ? "/" : key.substr(0, slash);
}

std::string child_key(const std::string& dir_key, std::string_view name) {
    return dir_key == "/" ? "/" + std::string(name) : dir_key + "/" + std::string(name);
}

// The character after the prefix must be a slash, otherwise "/ab" would count as lying below "/a".
// The root needs its own case because its key already ends in the slash.
bool is_at_or_below(const std::string& key, const std::string& top) {
    return key == top || (key.size() > top.size() && key.compare(0, top.size(), top) == 0 &&
                          (top == "/" || key[top.size()] == '/'));
}

class MemoryHandle final : public platform::FileHandle {
public:
    MemoryHandle(std::shared_ptr<MemoryFile> file, const platform::OpenMode& mode, bool directory)
        : file_(std::move(file)), mode_(mode), directory_(directory) {}
    // A handle dropped without close() still gives up its lock here.
    ~MemoryHandle() override { close(); }

    long long read_at(void* buf, std::size_t n, std::int64_t offset) override {
        if (directory_ || !mode_.read) return -1;
        const std::string& b = file_->bytes;
        // Reading at or past the end returns 0, the end of file; -1 is kept for a handle that may
        // not read.
        if (std::uint64_t(offset) >= b.size()) return 0;
        const std::size_t take = std::min(n, b.size() - std::size_t(offset));
        std::memcpy(buf, b.data() + offset, take);
        return static_cast<long long>(take);
    }
    long long write_at(const void* buf, std::size_t n, std::int64_t offset) override {
        if (directory_ || !mode_.write) return -1;
        std::string& b = file_->bytes;
        const std::size_t at = std::size_t(offset);
        // The file only grows here: 2 bytes written at offset 5 of a 3-byte file make it 7 long,
        // while a write inside the present length leaves the length alone.
        if (b.size() < at + n) b.resize(at + n);  // a gap reads as zeros, as on the disk
        std::memcpy(b.data() + at, buf, n);
        file_->touch();
        return static_cast<long long>(n);
    }
    std::int64_t size() override { return directory_ ? 0 : std::int64_t(file_->bytes.size()); }
    bool truncate(std::int64_t length) override {
        if (directory_ || !mode_.write) return false;
        file_->bytes.resize(std::size_t(length));
        file_->touch();
        return true;
    }
    bool close() override {
        // Only the first close releases the lock. The destructor closes again, and by then another
        // handle may have locked the same file.
        if (open_) file_->locked = false;
        open_ = false;
        return true;
    }

private:
    std::shared_ptr<MemoryFile> file_;
    platform::OpenMode mode_;
    bool directory_;
    bool open_ = true;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
    // The root gets a MemoryFile like any directory, since open_handle() reads the lock through
    // `file` without asking what kind of node it has.
    nodes_["/"] = Node{true, std::make_shared<MemoryFile>()};
}

MemoryFileSystem::Node* MemoryFileSystem::find(std::string_view path) {
    return const_cast<Node*>(std::as_const(*this).find(path));
}

const MemoryFileSystem::Node* MemoryFileSystem::find(std::string_view path) const {
    // Without this check an empty path would turn into the key "/" and find the root.
    if (path.empty()) return nullptr;
    const auto it = nodes_.find(canonical(path));
    return it == nodes_.end() ? nullptr : &it->second;
}

bool MemoryFileSystem::is_directory(std::string_view path) const {
    const Node* n = find(path);
    return n && n->is_directory;
}

std::vector<std::string> MemoryFileSystem::children(const std::string& dir_key) const {
    std::vector<std::string> names;
    const std::string prefix = dir_key == "/" ? "/" : dir_key + "/";
    // Keys with the same prefix lie side by side in the map, so the scan can stop at the first one
    // without it. For "/a" the key "/a/b" yields "b", while "/a/b/c" leaves "b/c" and is skipped
    // as deeper than one level.
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
        const std::string& key = it->first;
        if (key.compare(0, prefix.size(), prefix) != 0) break;
        const std::string rest = key.substr(prefix.size());
        if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// As the disk's resolve_case: each component missing as written is replaced by the first
// entry, in sorted order, that differs from it only in letter case.
std::string MemoryFileSystem::resolve_case(std::string_view path) {
    std::string whole(path);
    // A path that exists as written wins over any entry that differs in letter case.
    if (whole.empty() || find(whole)) return whole;
    std::string out;
    std::size_t i = 0;
    if (whole[0] == '/') {
        out = "/";
        i = 1;
    }
    auto joined = [&](const std::string& part) {
        return out.empty() || out.back() == '/' ? out + part : out + "/" + part;
    };
    bool still_resolving = true;
    while (i <= whole.size()) {
        std::size_t j = whole.find('/', i);
        if (j == std::string::npos) j = whole.size();
        const std::string part = whole.substr(i, j - i);
        if (!part.empty()) {
            std::string candidate = joined(part);
            // With only "/Out" present, "/out/new/x" becomes "/Out/new/x": "out" is replaced,
            // "new" has no match, and from there on the components are kept as written. That lets
            // a caller create a new name inside a directory found under another case.
            if (still_resolving && !find(candidate) && part != "." && part != "..") {
                std::string hit;
                // A relative path starts at ".", which canonical() turns into the root.
                const std::string dir = out.empty() ? "." : out;
                if (is_directory(dir)) {
                    for (const std::string& name : children(canonical(dir)))
                        if (::strcasecmp(name.c_str(), part.c_str()) == 0) {
                            hit = name;
                            break;
                        }
                }
                if (!hit.empty())
                    candidate = joined(hit);
                else
                    still_resolving = false;  // nothing below a missing directory exists
            }
            out = candidate;
        }
        if (j == whole.size()) break;
        i = j + 1;
    }
    // The loop skips empty components, so a slash at the end of the path has to be put back.
    if (whole.back() == '/' && (out.empty() || out.back() != '/')) out.push_back('/');
    return out;
}

std::unique_ptr<platform::FileHandle> MemoryFileSystem::open_handle(
    const std::string& path, const platform::OpenMode& mode, platform::NameCase name_case,
    std::string& found, OpenError& err) {
    // `found` is set before any check, so the caller gets the resolved name even when the open
    // fails.
    found = name_case == platform::NameCase::exact ? path : resolve_case(path);
    Node* n = find(found);
    if (n && mode.exclusive) {
        err = OpenError::exists;
        return nullptr;
    }
    if (!n) {
        // The empty name is refused explicitly: its key would be "/", whose parent is a directory,
        // and the lines below would then replace the root's file.
        if (!mode.create || found.empty() || !is_directory(parent_key(canonical(found)))) {
            err = OpenError::not_found;
            return nullptr;
        }
        n = &nodes_[canonical(found)];
        n->file = std::make_shared<MemoryFile>();
        n->file->touch();
    } else if (n->is_directory && mode.write) {
        err = OpenError::other;
        return nullptr;
    }
    // The lock is tested before the truncation, so a refused open leaves the holder's bytes
    // untouched.
    if (n->file->locked) {
        err = OpenError::access_denied;
        return nullptr;
    }
    if (mode.truncate) {
        n->file->bytes.clear();
        n->file->touch();
    }
    n->file->locked = true;
    return std::make_unique<MemoryHandle>(n->file, mode, n->is_directory);
}

std::vector<platform::DirEntry> MemoryFileSystem::find_files(const std::string& dir,
                                                             std::string_view pattern,
                                                             platform::Attr attr) {
    std::vector<platform::DirEntry> out;
    const std::string real = resolve_case(dir.empty() ? "." : dir);
    if (!is_directory(real)) return out;
    const std::string key = canonical(real);
    for (const std::string& name : children(key)) {
        if (!platform::wildcard_match(pattern, name)) continue;
        // at() finds every name, because child_key() rebuilds the very key that children() took
        // apart.
        const Node& n = nodes_.at(child_key(key, name));
        if (attr == platform::Attr::normal && n.is_directory) continue;
        if (attr == platform::Attr::directories && !n.is_directory) continue;
        out.push_back({name, n.is_directory, n.is_directory ? 0 : (long long)n.file->bytes.size(),
                       n.file->mtime});
    }
    return out;
}

bool MemoryFileSystem::file_exists(const std::string& path) {
    const Node* n = find(resolve_case(path));
    return n && !n->is_directory;
}

bool MemoryFileSystem::exact_entry_exists(const std::string& path) { return find(path) != nullptr; }

bool MemoryFileSystem::directory_exists(const std::string& path) {
    return is_directory(resolve_case(path));
}

bool MemoryFileSystem::make_directory(const std::string& path) {
    // Like mkdir(2), the name and its parent are taken exactly as written.
    if (!path.empty() && !find(path) && is_directory(parent_key(canonical(path)))) {
        Node& n = nodes_[canonical(path)];
        n.is_directory = true;
        n.file = std::make_shared<MemoryFile>();
        n.file->touch();
        return true;
    }
    // An existing directory counts as success, under another letter case too. A file of that name
    // or a missing parent ends up here as well and gives false.
    return directory_exists(path);
}

bool MemoryFileSystem::move(const std::string& from, const std::string& to) {
    const std::string src = canonical(from), dst = canonical(to);
    if (from.empty() || to.empty() || !find(src)) return false;
    if (src == dst) return true;
    // A target inside the source is refused, since a directory cannot be moved into itself; this
    // also rules out moving the root.
    if (find(dst) || !is_directory(parent_key(dst)) || is_at_or_below(dst, src)) return false;
    // The keys are gathered first because re-keying entries during the walk would change the map
    // under the loop.
    std::vector<std::string> moving;
    for (const auto& [key, node] : nodes_)
        if (is_at_or_below(key, src)) moving.push_back(key);
    for (const std::string& key : moving) {
        // extract() changes only the key and keeps the node, so open handles and locks stay with
        // their files. Moving "/a" to "/b" turns "/a/x" into "/b/x".
        auto node = nodes_.extract(key);
        node.key() = dst + key.substr(src.size());
        nodes_.insert(std::move(node));
    }
    return true;
}

bool MemoryFileSystem::rename_file(const std::string& from, const std::string& to) {
    const std::string src = resolve_case(from);
    // Renaming "a.pkt" to "A.PKT" resolves both names to "a.pkt". The new spelling is then taken
    // as written, or the rename would do nothing.
    std::string dst = resolve_case(to);
    if (dst == src)
        dst = to;  // a change of letter case only
    else if (find(dst))
        return false;
    return move(src, dst);
}

bool MemoryFileSystem::replace_file(const std::string& from, const std::string& to) {
    const std::string src = resolve_case(from), dst = resolve_case(to);
    const Node* s = find(src);
    const Node* d = find(dst);
    // Source and target naming the same node must skip this block, or the erase would destroy the
    // file about to be moved.
    if (s && d && canonical(src) != canonical(dst)) {
        if (is_at_or_below(canonical(dst), canonical(src))) return false;
        // rename(2) replaces a file by a file, or an empty directory by a directory.
        if (s->is_directory != d->is_directory) return false;
        if (d->is_directory && !children(canonical(dst)).empty()) return false;
        // move() refuses a taken target, so the old entry goes first, and only after the checks
        // above, so that a refused replace loses nothing.
        nodes_.erase(canonical(dst));
    }
    return move(src, dst);
}

bool MemoryFileSystem::delete_file(const std::string& path) {
    const Node* n = find(resolve_case(path));
    if (!n || n->is_directory) return false;
    // The lock is not consulted: a file may be deleted while open, and its handle goes on using
    // the bytes it shares.
    nodes_.erase(canonical(resolve_case(path)));
    return true;
}

std::optional<std::string> MemoryFileSystem::contents(const std::string& path) const {
    const Node* n = find(path);
    if (!n || n->is_directory) return std::nullopt;
    return n->file->bytes;
}

std::map<std::string, std::string> MemoryFileSystem::files_under(const std::string& dir) {
    std::map<std::string, std::string> out;
    // Directories add only the files below them, so an empty one leaves no trace in the result.
    // The keys begin with `dir` as the caller spelled it.
    for (const platform::DirEntry& e : find_files(dir, "*", platform::Attr::any)) {
        const std::string p = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + e.name;
        if (e.is_directory)
            out.merge(files_under(p));
        else
            out[p] = contents(p).value_or("");
    }
    return out;
}

bool MemoryFileSystem::put(const std::string& path, const std::string& bytes) {
    Node* n = find(path);
    if (n && n->is_directory) return false;
    if (!n) {
        if (path.empty() || !is_directory(parent_key(canonical(path)))) return false;
        n = &nodes_[canonical(path)];
        n->file = std::make_shared<MemoryFile>();
    }
    // An existing file keeps its MemoryFile and only the bytes change, so a handle already open on
    // it reads the new content.
    n->file->bytes = bytes;
    n->file->touch();
    return true;
}

}  // namespace ftn_test
