/*
 * Buffers one exclusively held file between its callers and the raw FileHandle calls, and
 * translates line ends in text mode. fill() loads the read buffer from pos_, and flush() sends the
 * collected writes to the disk. pos_ is the caller's position, and the place of either buffer in
 * the file is worked out from it. At most one buffer holds data: write() drops the read buffer,
 * and fetching from the handle flushes pending writes first. A failed handle read or write sets
 * error_, which then stays set.
 */
#include "platform/shared_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace platform {

// If 6 of 10 bytes go at offset 100, the next call asks for 4 at 106. A count of 0 also ends the
// loop, which could otherwise spin.
std::size_t FileHandle::write_whole_at(const void* buf, std::size_t n, std::int64_t offset) {
    auto in = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const long long w = write_at(in + done, n - done, offset + std::int64_t(done));
        if (w <= 0) break;
        done += std::size_t(w);
    }
    return done;
}

namespace {
constexpr std::size_t kBufSize = 16384;
}  // namespace

// 'r' outranks 'w', so "rw" comes out read-only, and "rx" opens like "r" because it cannot create.
// 'x' and 'b' ask for no access: "xb" gives nullopt.
std::optional<OpenMode> parse_open_mode(std::string_view mode) {
    const bool r = mode.find('r') != mode.npos;
    const bool w = mode.find('w') != mode.npos;
    const bool a = mode.find('a') != mode.npos;
    const bool plus = mode.find('+') != mode.npos;
    const bool x = mode.find('x') != mode.npos;
    if (!r && !w && !a && !plus) return std::nullopt;
    OpenMode m;
    // 'a' adds write access and, without '+', takes the read access away, even with 'r'.
    const bool write_only = (!r && w) || a;
    m.read = plus || !write_only;
    m.write = plus || write_only;
    m.create = (!r && w) || plus;
    m.exclusive = x && m.create;
    // A file made new has nothing to cut.
    m.truncate = !r && w && !m.exclusive;
    m.append = a;
    m.binary = mode.find('b') != mode.npos;
    return m;
}

SharedFile::SharedFile(std::unique_ptr<FileHandle> handle, std::string path, const OpenMode& mode)
    : handle_(std::move(handle)), path_(std::move(path)), text_(!mode.binary), append_(mode.append) {
    if (append_) seek(0, SEEK_END);
}

SharedFile::~SharedFile() { close(); }

// The handle is closed even when the flush fails. A second call finds no handle and returns true,
// so the destructor may follow an explicit close().
bool SharedFile::close() {
    if (!handle_) return true;
    bool ok = flush();
    if (!handle_->close()) ok = false;
    handle_.reset();
    return ok;
}

// pos_ already stands after the buffered bytes: 10 bytes written from 100 leave it at 110 and go
// to offset 100. wlen_ is zeroed on failure too, so a later flush or close() does not try those
// bytes again.
bool SharedFile::flush() {
    if (!handle_) return false;
    if (wlen_ == 0) return true;
    if (before_change_ && !before_change_()) {
        error_ = true;
        wlen_ = 0;
        return false;
    }
    const bool whole = handle_->write_whole_at(wbuf_.get(), wlen_, pos_ - std::int64_t(wlen_)) == wlen_;
    if (!whole) error_ = true;
    wlen_ = 0;
    return whole;
}

bool SharedFile::drop_read_buffer() {
    rpos_ = rlen_ = 0;
    return true;
}

bool SharedFile::fill() {
    if (!handle_) return false;
    if (wlen_ && !flush()) return false;
    // Made when first needed: a file read or written only in whole records has none.
    if (!rbuf_) rbuf_.reset(new unsigned char[kBufSize]);
    long long n = handle_->read_at(rbuf_.get(), kBufSize, pos_);
    if (n < 0) { error_ = true; return false; }
    rpos_ = 0;
    rlen_ = std::size_t(n);
    return n > 0;
}

int SharedFile::getc() {
    for (;;) {
        if (rpos_ >= rlen_ && !fill()) { eof_ = true; return -1; }
        unsigned char c = rbuf_[rpos_++];
        ++pos_;
        // A CR at the end of the buffer needs a refill to see what follows; if the file ends
        // there, the CR is returned and the next call sets eof_. pos_ counts both bytes of a pair,
        // so tell() stays a file offset.
        if (text_ && c == '\r') {
            // CR LF reads as one newline; a lone CR passes through.
            if (rpos_ >= rlen_ && !fill()) return '\r';
            if (rbuf_[rpos_] == '\n') { ++rpos_; ++pos_; return '\n'; }
        }
        return c;
    }
}

std::size_t SharedFile::read(void* buf, std::size_t n) {
    auto out = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    if (text_) {
        while (got < n) {
            int c = getc();
            if (c < 0) break;
            out[got++] = static_cast<unsigned char>(c);
        }
        return got;
    }
    while (got < n) {
        if (rpos_ >= rlen_) {
            // With 100 bytes buffered, a read of 40000 copies those and asks the handle for the
            // other 39900 directly, saving a copy.
            if (n - got >= kBufSize) {
                if (wlen_ && !flush()) break;
                drop_read_buffer();  // what it held no longer lies just before pos_
                long long r = handle_ ? handle_->read_at(out + got, n - got, pos_) : -1;
                if (r <= 0) { if (r < 0) error_ = true; eof_ = true; break; }
                got += std::size_t(r);
                pos_ += r;
                continue;
            }
            if (!fill()) { eof_ = true; break; }
        }
        std::size_t take = std::min(n - got, rlen_ - rpos_);
        std::memcpy(out + got, rbuf_.get() + rpos_, take);
        rpos_ += take;
        pos_ += std::int64_t(take);
        got += take;
    }
    return got;
}

// Accepts bytes into the buffer, so a disk error may show only in a later call or in close().
std::size_t SharedFile::raw_write(const void* buf, std::size_t n) {
    auto in = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    if (!wbuf_) wbuf_.reset(new unsigned char[kBufSize]);
    while (done < n) {
        if (wlen_ == kBufSize && !flush()) return done;
        std::size_t take = std::min(n - done, kBufSize - wlen_);
        std::memcpy(wbuf_.get() + wlen_, in + done, take);
        wlen_ += take;
        pos_ += std::int64_t(take);
        done += take;
    }
    return done;
}

// Pending bytes go first, or they could overwrite this newer data later. The read buffer is
// dropped because it may hold the range's old contents.
std::size_t SharedFile::write_at(const void* buf, std::size_t n, std::int64_t offset) {
    if (!handle_ || !flush()) return 0;
    drop_read_buffer();
    if (n > 0 && before_change_ && !before_change_()) {
        error_ = true;
        return 0;
    }
    const std::size_t done = handle_->write_whole_at(buf, n, offset);
    if (done < n) error_ = true;
    pos_ = offset + std::int64_t(done);
    return done;
}

std::size_t SharedFile::write(const void* buf, std::size_t n) {
    if (!handle_) return 0;
    if (rlen_) drop_read_buffer();
    // While bytes are pending, pos_ already follows the last appended one. With none pending, a
    // seek or read may have moved it, so the end is looked up again.
    if (append_ && wlen_ == 0) pos_ = size();
    if (!text_) return raw_write(buf, n);
    auto in = static_cast<const char*>(buf);
    std::size_t done = 0;
    // The result counts the caller's bytes, not the added CRs: "a\nb" returns 3 while pos_ moves
    // by 4.
    for (; done < n; ++done) {
        if (in[done] == '\n' && raw_write("\r", 1) != 1) break;
        if (raw_write(in + done, 1) != 1) break;
    }
    return done;
}

bool SharedFile::seek(std::int64_t offset, int whence) {
    if (!handle_ || !flush()) return false;
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : size();
    if (base + offset < 0) return false;
    const std::int64_t target = base + offset;
    // The file is ours alone while it is open, so bytes already read stay true: a seek
    // within them (records read one at a time, back and forth) costs no system call.
    const std::int64_t buffer_start = pos_ - std::int64_t(rpos_);
    // With pos_ 500 and rpos_ 100 the buffer starts at 400, so a seek to 450 just sets rpos_ to
    // 50.
    if (rlen_ && target >= buffer_start && target < buffer_start + std::int64_t(rlen_)) {
        rpos_ = std::size_t(target - buffer_start);
    } else {
        drop_read_buffer();
    }
    pos_ = target;
    eof_ = false;
    return true;
}

std::int64_t SharedFile::tell() const { return pos_; }

std::int64_t SharedFile::size() {
    if (!handle_) return -1;
    std::int64_t s = handle_->size();
    if (s < 0) return -1;
    // Bytes still in the write buffer may lie past the end on disk.
    return wlen_ ? std::max(s, pos_) : s;
}

// On "ab,cd" with stop ',' a max of 3 appends "ab" and moves pos_ by 3; a max of 2 also appends
// "ab" but returns false with the comma unread.
bool SharedFile::read_until(unsigned char stop, std::size_t max, std::string& out) {
    std::size_t taken = 0;
    while (taken < max) {
        if (rpos_ >= rlen_ && !fill()) {
            eof_ = true;
            return false;
        }
        const unsigned char* from = rbuf_.get() + rpos_;
        const std::size_t avail = std::min(rlen_ - rpos_, max - taken);
        const void* hit = std::memchr(from, stop, avail);
        const std::size_t n = hit ? std::size_t(static_cast<const unsigned char*>(hit) - from) : avail;
        out.append(reinterpret_cast<const char*>(from), n);
        taken += n;
        rpos_ += n;
        pos_ += std::int64_t(n);
        if (hit) {
            ++rpos_;
            ++pos_;
            return true;
        }
    }
    return false;
}

std::size_t SharedFile::read_at(std::int64_t offset, void* buf, std::size_t n) {
    if (!handle_ || offset < 0 || (wlen_ && !flush())) return 0;
    auto out = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        const long long r = handle_->read_at(out + got, n - got, offset + std::int64_t(got));
        if (r < 0) error_ = true;
        if (r <= 0) break;
        got += std::size_t(r);
    }
    return got;
}

bool SharedFile::truncate(std::int64_t length) {
    if (!handle_ || !flush()) return false;
    // The buffer may hold bytes from beyond the cut.
    drop_read_buffer();
    if (before_change_ && !before_change_()) return false;
    return handle_->truncate(length);
}

std::unique_ptr<SharedFile> share_open(const std::string& path, std::string_view mode,
                                       OpenError* err, NameCase name_case) {
    return posix_file_system().share_open(path, mode, err, name_case);
}

// An empty file also returns true: inserting nothing marks `ss` as failed, but its state is not
// tested. `out` is untouched when the open fails.
bool read_whole_file(const std::string& path, std::string& out) {
    std::ifstream in(resolve_case(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace platform
