#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace platform {
namespace {
constexpr std::size_t kBufSize = 16384;

OpenError classify(int e) {
    switch (e) {
        case ENOENT: case ENOTDIR: return OpenError::not_found;
        case EACCES: case EPERM: case EWOULDBLOCK: case EROFS: return OpenError::access_denied;
        case EMFILE: case ENFILE: return OpenError::too_many_open;
        default: return OpenError::other;
    }
}
}  // namespace

SharedFile::SharedFile(int fd, std::string path, bool text, bool append)
    : fd_(fd), path_(std::move(path)), text_(text), append_(append),
      rbuf_(new unsigned char[kBufSize]), wbuf_(new unsigned char[kBufSize]) {}

SharedFile::~SharedFile() { close(); }

bool SharedFile::close() {
    if (fd_ < 0) return true;
    bool ok = flush();
    ::flock(fd_, LOCK_UN);
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    return ok;
}

bool SharedFile::flush() {
    if (fd_ < 0) return false;
    if (wlen_ == 0) return true;
    std::int64_t at = pos_ - std::int64_t(wlen_);
    std::size_t done = 0;
    while (done < wlen_) {
        ssize_t n = ::pwrite(fd_, wbuf_.get() + done, wlen_ - done, at + std::int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { error_ = true; wlen_ = 0; return false; }
        done += std::size_t(n);
    }
    wlen_ = 0;
    return true;
}

bool SharedFile::drop_read_buffer() {
    rpos_ = rlen_ = 0;
    return true;
}

bool SharedFile::fill() {
    if (fd_ < 0) return false;
    if (wlen_ && !flush()) return false;
    for (;;) {
        ssize_t n = ::pread(fd_, rbuf_.get(), kBufSize, pos_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { error_ = true; return false; }
        rpos_ = 0;
        rlen_ = std::size_t(n);
        return n > 0;
    }
}

int SharedFile::getc() {
    for (;;) {
        if (rpos_ >= rlen_ && !fill()) { eof_ = true; return -1; }
        unsigned char c = rbuf_[rpos_++];
        ++pos_;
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
            if (n - got >= kBufSize) {
                if (wlen_ && !flush()) break;
                drop_read_buffer();  // what it held no longer lies just before pos_
                ssize_t r = ::pread(fd_, out + got, n - got, pos_);
                if (r < 0 && errno == EINTR) continue;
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

std::size_t SharedFile::raw_write(const void* buf, std::size_t n) {
    auto in = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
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

std::size_t SharedFile::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return 0;
    if (rlen_) drop_read_buffer();
    if (append_ && wlen_ == 0) pos_ = size();
    if (!text_) return raw_write(buf, n);
    auto in = static_cast<const char*>(buf);
    std::size_t done = 0;
    for (; done < n; ++done) {
        if (in[done] == '\n' && raw_write("\r", 1) != 1) break;
        if (raw_write(in + done, 1) != 1) break;
    }
    return done;
}

bool SharedFile::seek(std::int64_t offset, int whence) {
    if (fd_ < 0 || !flush()) return false;
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : size();
    if (base + offset < 0) return false;
    const std::int64_t target = base + offset;
    // The file is ours alone while it is open, so bytes already read stay true: a seek
    // within them (records read one at a time, back and forth) costs no system call.
    const std::int64_t buffer_start = pos_ - std::int64_t(rpos_);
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
    if (fd_ < 0) return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    std::int64_t s = st.st_size;
    // Bytes still in the write buffer may lie past the end on disk.
    return wlen_ ? std::max(s, pos_) : s;
}

bool SharedFile::truncate(std::int64_t length) {
    if (fd_ < 0 || !flush()) return false;
    drop_read_buffer();
    return ::ftruncate(fd_, length) == 0;
}

std::unique_ptr<SharedFile> share_open(const std::string& path, std::string_view mode,
                                       OpenError* err, NameCase name_case) {
    auto fail = [&](OpenError e) {
        if (err) *err = e;
        return std::unique_ptr<SharedFile>();
    };
    bool r = mode.find('r') != mode.npos;
    bool w = mode.find('w') != mode.npos;
    bool a = mode.find('a') != mode.npos;
    bool plus = mode.find('+') != mode.npos;
    bool binary = mode.find('b') != mode.npos;

    int access = O_RDONLY;
    bool create = false, trunc = false;
    if (!r && w) { access = O_WRONLY; create = true; trunc = true; }
    if (a) access = O_WRONLY;  // DOS adds write access; r + a still reads only when no '+'
    if (plus) { access = O_RDWR; create = true; }
    if (!r && !w && !a && !plus) return fail(OpenError::other);

    std::string real = name_case == NameCase::exact ? path : resolve_case(path);
    // Truncation waits until the lock is held: truncating a file that another process holds
    // would destroy its data.
    int flags = access | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = ::open(real.c_str(), flags, 0666);
    if (fd < 0) return fail(classify(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        return fail(e == EWOULDBLOCK ? OpenError::access_denied : classify(e));
    }
    if (trunc && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return fail(classify(e));
    }
    std::unique_ptr<SharedFile> f(new SharedFile(fd, real, !binary, a));
    if (a) f->seek(0, SEEK_END);
    if (err) *err = OpenError::none;
    return f;
}

bool read_whole_file(const std::string& path, std::string& out) {
    std::ifstream in(resolve_case(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace platform
