#pragma once
// Exclusive ("deny-all") opens. A file is opened with open(2) and held with
// flock(LOCK_EX | LOCK_NB) until it is closed, so every program of the suite excludes the
// others; an open blocked by another holder fails at once so the callers' retry loops can
// wait and try again.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class OpenError {
    none,
    not_found,         // the file (or, when creating, its directory) does not exist
    access_denied,     // held by another process, or no permission
    too_many_open,     // no free file handle (EMFILE / ENFILE)
    exists,            // a file that had to be new is there already
    other,
};

// How an existing file is looked for: without regard to letter case, or by its exact name.
enum class NameCase { blind, exact };

// A mode string of share_open, taken apart (see share_open below for the rules).
struct OpenMode {
    bool read = false;
    bool write = false;
    bool create = false;    // a missing file is made
    bool exclusive = false; // only a missing file: one that exists refuses the open
    bool truncate = false;  // once the lock is held
    bool append = false;    // every write goes to the end
    bool binary = false;
};
// Nothing for a mode that asks for no access at all.
std::optional<OpenMode> parse_open_mode(std::string_view mode);

// The raw operations on one open file that holds its exclusive lock. SharedFile does the
// buffering and the text mode over them, so that the files of every file system behave
// alike.
class FileHandle {
public:
    virtual ~FileHandle() = default;
    // Reads up to n bytes at `offset`: the count read, 0 at the end, -1 on an error.
    virtual long long read_at(void* buf, std::size_t n, std::int64_t offset) = 0;
    // Writes up to n bytes at `offset`: the count written (it may be short), -1 on an error.
    virtual long long write_at(const void* buf, std::size_t n, std::int64_t offset) = 0;
    // write_at until all n bytes are written: the count written, short only on an error.
    std::size_t write_whole_at(const void* buf, std::size_t n, std::int64_t offset);
    virtual std::int64_t size() = 0;  // -1 on an error
    virtual bool truncate(std::int64_t length) = 0;
    // Gives up the lock and the file; false when the file system reported an error.
    virtual bool close() = 0;
};

// A buffered file with DOS stream semantics. Text mode (no 'b' in the mode) reads CR LF as
// one '\n' and writes '\n' as CR LF; binary mode passes bytes through.
class SharedFile {
public:
    // Takes over an open handle; `path` is the name it was found under. An append mode
    // starts at the end.
    SharedFile(std::unique_ptr<FileHandle> handle, std::string path, const OpenMode& mode);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Reads up to n bytes; returns how many were read (0 at end of file or on error).
    std::size_t read(void* buf, std::size_t n);
    // One character, or -1 at end of file.
    int getc();
    // Binary mode: appends to `out` the bytes before the next `stop` byte, at most `max`
    // of them, and reads the stop byte too when it comes within them. True when it was
    // found; false at `max` bytes or the end of the file (out's growth tells which).
    bool read_until(unsigned char stop, std::size_t max, std::string& out);
    // Writes n bytes; returns how many were accepted (n unless the disk failed).
    std::size_t write(const void* buf, std::size_t n);
    std::size_t write(std::string_view s) { return write(s.data(), s.size()); }
    // Writes n bytes at `offset`, past the buffer (what it holds is written first) and
    // whatever the mode, in as few calls as the file system takes: for a writer that keeps
    // the layout of its file itself. Returns how many were written; the position is left
    // after them.
    std::size_t write_at(const void* buf, std::size_t n, std::int64_t offset);
    bool seek(std::int64_t offset, int whence);  // SEEK_SET / SEEK_CUR / SEEK_END
    // A record at a place of its own, read past the buffers (which it neither fills nor
    // keeps): the count read, short at the end of the file. The position is left as it was.
    std::size_t read_at(std::int64_t offset, void* buf, std::size_t n);
    std::int64_t tell() const;
    std::int64_t size();
    bool truncate(std::int64_t length);  // the file's new length; position is kept
    bool flush();
    bool eof() const { return eof_; }
    bool error() const { return error_; }
    // Closes now; further use is an error. Returns false if buffered data could not be written.
    bool close();
    bool is_open() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    // The handle beneath, for a helper thread's writes of records whose place the owner
    // keeps (past this object, which is not for two threads); null once closed.
    FileHandle* raw_handle() const { return handle_.get(); }
    // Called before bytes of this file reach the disk or the file is cut, so that what
    // must be on the disk first (a journal's records) goes there; false fails the write.
    void set_before_change(std::function<bool()> f) { before_change_ = std::move(f); }

private:
    bool fill();
    bool drop_read_buffer();
    std::size_t raw_write(const void* buf, std::size_t n);

    std::unique_ptr<FileHandle> handle_;  // null once closed
    std::string path_;
    bool text_;
    bool append_;
    bool eof_ = false;
    bool error_ = false;
    std::int64_t pos_ = 0;  // logical position of the next byte read or written
    // Read buffer: bytes [rpos_, rlen_) are file bytes pos_ onwards.
    std::unique_ptr<unsigned char[]> rbuf_;
    std::size_t rpos_ = 0, rlen_ = 0;
    // Write buffer: bytes not yet written, to go to file offset pos_ - wlen_.
    std::unique_ptr<unsigned char[]> wbuf_;
    std::size_t wlen_ = 0;
    std::function<bool()> before_change_;
};

// Opens `path` for exclusive use with a C-style mode made of r, w, a, b and +:
//   r: read-only; otherwise w: write-only, create, truncate;
//   a: adds write access (the file must exist unless + is given) and starts at the end;
//   +: read and write, and a missing file is created (so "r+b" creates, "w+b" truncates).
//   x: with w or +, the file must be new: it is made in the same call that finds none of
//      its name (OpenError::exists otherwise), so two writers never take one name.
//   b: binary; otherwise text.
// An existing file whose name differs only in letter case is found and opened, unless the
// caller asks for the exact name (finding the name reads the whole directory whenever the
// exact name is absent, which a writer of many new files cannot afford).
// Returns nothing on failure, with the reason in *err. Never retries. The same as
// posix_file_system().share_open (file_system.h).
std::unique_ptr<SharedFile> share_open(const std::string& path, std::string_view mode,
                                       OpenError* err = nullptr,
                                       NameCase name_case = NameCase::blind);

// Reads a whole file (not locked; for tests and small configuration files). Returns false
// when it cannot be read.
bool read_whole_file(const std::string& path, std::string& out);

}  // namespace platform
