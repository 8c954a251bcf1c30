// Preloaded into qir (LD_PRELOAD) to end it with SIGKILL just before its k-th call that
// changes a file or a directory: the state a kill leaves on the disk is decided only by
// which of those calls were made, so counting them names every such state and makes a
// trial repeatable.
//
//   CRASHTEST_KILL_AT=k      k >= 1: killed before call k; 0 or unset: never killed
//   CRASHTEST_COUNT_FILE=p   at a normal exit, the number of calls made is written to p
//
// Calls made inside the C library (stdio's own writes) are not seen; qir makes its file
// changes through the calls below.
// Fortified builds turn open() into an inline wrapper; this file must define the real one.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<unsigned long> g_calls{0};
// Set while the count is written at exit, so that writing it is neither counted nor killed.
std::atomic<bool> g_reporting{false};

unsigned long kill_at() {
    static const unsigned long k = [] {
        const char* s = std::getenv("CRASHTEST_KILL_AT");
        return s ? std::strtoul(s, nullptr, 10) : 0ul;
    }();
    return k;
}

template <typename F>
F next(F, const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Says on standard error which call the kill came before, so that a trial's output names it.
void say_last_call(const char* call, int fd, const char* path) {
    char target[512] = "";
    if (!path && fd >= 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        path = target;
        // Relative to the node, as every other name in a trial's report.
        char cwd[512];
        if (::getcwd(cwd, sizeof cwd)) {
            const std::size_t len = std::strlen(cwd);
            if (std::strncmp(target, cwd, len) == 0 && target[len] == '/') path = target + len + 1;
        }
    }
    char line[700];
    const int n = std::snprintf(line, sizeof line, "crashtest: killed before call %lu, %s(%s)\n",
                                g_calls.load(), call, path ? path : "");
    static auto real_write = next(&::write, "write");
    if (n > 0) (void)!real_write(2, line, std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1);
}

// Counts one changing call and dies when it is the chosen one.
void before_change(const char* call, int fd, const char* path) {
    if (g_reporting) return;
    const unsigned long n = ++g_calls;
    if (n != kill_at()) return;
    say_last_call(call, fd, path);
    ::raise(SIGKILL);
}

bool changes(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; }

__attribute__((destructor)) void report_count() {
    const char* path = std::getenv("CRASHTEST_COUNT_FILE");
    if (!path) return;
    g_reporting = true;
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%lu\n", g_calls.load());
        std::fclose(f);
    }
}

}  // namespace

// `fd` and `path` name what the call changes, for the last words before a kill.
#define CRASH_FORWARD(ret, name, params, args, fd, path) \
    extern "C" ret name params {                         \
        static auto real = next(&name, #name);           \
        before_change(#name, fd, path);                  \
        return real args;                                \
    }

CRASH_FORWARD(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n), fd, nullptr)
CRASH_FORWARD(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at), fd, nullptr)
CRASH_FORWARD(ssize_t, pwrite64, (int fd, const void* buf, size_t n, off64_t at), (fd, buf, n, at), fd,
              nullptr)
CRASH_FORWARD(ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n), fd, nullptr)
CRASH_FORWARD(ssize_t, pwritev, (int fd, const struct iovec* v, int n, off_t at), (fd, v, n, at), fd, nullptr)
CRASH_FORWARD(int, ftruncate, (int fd, off_t length), (fd, length), fd, nullptr)
CRASH_FORWARD(int, ftruncate64, (int fd, off64_t length), (fd, length), fd, nullptr)
CRASH_FORWARD(int, truncate, (const char* path, off_t length), (path, length), -1, path)
CRASH_FORWARD(int, rename, (const char* from, const char* to), (from, to), -1, from)
CRASH_FORWARD(int, renameat, (int fd1, const char* from, int fd2, const char* to), (fd1, from, fd2, to), -1,
              from)
CRASH_FORWARD(int, renameat2, (int fd1, const char* from, int fd2, const char* to, unsigned flags),
              (fd1, from, fd2, to, flags), -1, from)
CRASH_FORWARD(int, link, (const char* from, const char* to), (from, to), -1, from)
CRASH_FORWARD(int, linkat, (int fd1, const char* from, int fd2, const char* to, int flags),
              (fd1, from, fd2, to, flags), -1, from)
CRASH_FORWARD(int, unlink, (const char* path), (path), -1, path)
CRASH_FORWARD(int, unlinkat, (int fd, const char* path, int flags), (fd, path, flags), -1, path)
CRASH_FORWARD(int, remove, (const char* path), (path), -1, path)
CRASH_FORWARD(int, rmdir, (const char* path), (path), -1, path)
CRASH_FORWARD(int, mkdir, (const char* path, mode_t mode), (path, mode), -1, path)
CRASH_FORWARD(int, mkdirat, (int fd, const char* path, mode_t mode), (fd, path, mode), -1, path)

// open's mode argument is there only with O_CREAT (or O_TMPFILE); an open that can neither
// create nor truncate changes nothing and is not counted.
#define CRASH_FORWARD_OPEN(name)                            \
    extern "C" int name(const char* path, int flags, ...) { \
        static auto real = next(&name, #name);              \
        mode_t mode = 0;                                    \
        if (flags & (O_CREAT | O_TMPFILE)) {                \
            va_list ap;                                     \
            va_start(ap, flags);                            \
            mode = va_arg(ap, mode_t);                      \
            va_end(ap);                                     \
        }                                                   \
        if (changes(flags)) before_change(#name, -1, path); \
        return real(path, flags, mode);                     \
    }
#define CRASH_FORWARD_OPENAT(name)                                   \
    extern "C" int name(int dir, const char* path, int flags, ...) { \
        static auto real = next(&name, #name);                       \
        mode_t mode = 0;                                             \
        if (flags & (O_CREAT | O_TMPFILE)) {                         \
            va_list ap;                                              \
            va_start(ap, flags);                                     \
            mode = va_arg(ap, mode_t);                               \
            va_end(ap);                                              \
        }                                                            \
        if (changes(flags)) before_change(#name, -1, path);          \
        return real(dir, path, flags, mode);                         \
    }
CRASH_FORWARD_OPEN(open)
CRASH_FORWARD_OPEN(open64)
CRASH_FORWARD_OPENAT(openat)
CRASH_FORWARD_OPENAT(openat64)

extern "C" int creat(const char* path, mode_t mode) {
    static auto real = next(&creat, "creat");
    before_change("creat", -1, path);
    return real(path, mode);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    static auto real = next(&fopen, "fopen");
    if (mode[0] == 'w' || mode[0] == 'a') before_change("fopen", -1, path);
    return real(path, mode);
}
