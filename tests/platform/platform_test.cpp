/*
 * Drives the platform layer against the real file system, child processes and environment, so the
 * checks cover what the operating system does and not a mock of it. File tests share one
 * scratch-directory fixture under several alias names, so gtest lists them as separate suites
 * while setup and cleanup stay the same. Some tests change state that outlives a single call, such
 * as a lock held by a forked child, or PATH, and they wait for it or put it back before they end.
 * The screen and memory-store tests need no files and check in-memory results through the public
 * calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/command.h"
#include "platform/dir_search.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/text_screen.h"
#include "platform/xms_store.h"

namespace fs = std::filesystem;
namespace platform {
namespace {

// Gives a test its own empty directory and removes it with its contents afterwards. Names passed
// to path(), write() and read() are relative to that directory, so tests can reuse names such as
// "x" without meeting each other's files.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal. Assigning the result to dir_ copies it before the array goes out of scope.
        char tmpl[] = "/tmp/ftn-platform-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return join_path(dir_, name); }
    void write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // next open sees all the bytes. Binary mode keeps CR and LF as given.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
};

using SharedOpen = TempDir;

TEST_F(SharedOpen, ModeStringsFollowTheDosRules) {
    OpenError err;
    EXPECT_FALSE(share_open(path("absent"), "rb", &err));
    EXPECT_EQ(err, OpenError::not_found);
    EXPECT_FALSE(share_open(path("absent"), "ab", &err));
    EXPECT_EQ(err, OpenError::not_found);
    auto f = share_open(path("absent"), "r+b", &err);  // '+' creates
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 0);
    f->write("hello");
    // Destroying the object closes the file, so "hello" is on disk before the append open has to
    // find its end.
    f.reset();
    auto a = share_open(path("absent"), "ab");
    ASSERT_TRUE(a);
    a->write(" world");
    a.reset();
    std::string s;
    ASSERT_TRUE(read_whole_file(path("absent"), s));
    EXPECT_EQ(s, "hello world");
    auto w = share_open(path("absent"), "w+b");  // w keeps its truncate
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), 0);
}

// Reading folds a CR LF pair into LF but leaves a lone CR: the seven bytes written here come back
// as six characters. Writing does the reverse, and each LF becomes CR LF.
TEST_F(SharedOpen, TextModeTranslatesLineEnds) {
    write("cfg", "a\r\nb\rc\n");
    auto f = share_open(path("cfg"), "r");
    ASSERT_TRUE(f);
    std::string got;
    // c is an int because the end is reported as a negative value, which must stay apart from data
    // bytes.
    for (int c; (c = f->getc()) >= 0;) got.push_back(char(c));
    EXPECT_EQ(got, "a\nb\rc\n");
    auto w = share_open(path("out"), "w");
    w->write("x\ny");
    w.reset();
    std::string s;
    read_whole_file(path("out"), s);
    EXPECT_EQ(s, "x\r\ny");
}

TEST_F(SharedOpen, FindsAnExistingFileInAnotherCase) {
    write("MSGINFO.BBS", "data");
    auto f = share_open(path("msginfo.bbs"), "rb");
    ASSERT_TRUE(f);
    char buf[4];
    EXPECT_EQ(f->read(buf, 4), 4u);
    // path() reports the name found on disk, not the spelling that was asked for.
    EXPECT_EQ(f->path(), path("MSGINFO.BBS"));
}

TEST_F(SharedOpen, ALockHeldByAnotherProcessFailsAtOnceAndClearsWhenReleased) {
    write("held", "x");
    // The pipe orders the two processes: the parent blocks in read until the child has reported
    // its open. Without it the parent could open the file first and the test would prove nothing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    // The child holds the file for three seconds and then leaves through _exit, which skips
    // gtest's and the parent's inherited cleanup. The lock goes when the process ends, not through
    // f's destructor.
    if (child == 0) {
        auto f = share_open(path("held"), "r+b");
        char c = f ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::sleep(3);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    OpenError err;
    auto blocked = share_open(path("held"), "r+b", &err);
    EXPECT_FALSE(blocked);
    EXPECT_EQ(err, OpenError::access_denied);
    // The "w" open of a held file must not truncate it behind the holder's back.
    EXPECT_FALSE(share_open(path("held"), "wb", &err));
    EXPECT_EQ(file_size(path("held")), 1);
    int tries = 0;
    std::unique_ptr<SharedFile> f;
    // Polls once a second, for at most 60 retries, until the child has gone. The child sleeps
    // three seconds, so the first attempt should still fail, which is what the check for at least
    // one retry relies on.
    while (!(f = share_open(path("held"), "r+b", &err)) && tries < 60) {
        ++tries;
        ::sleep(1);
    }
    EXPECT_TRUE(f);
    EXPECT_GE(tries, 1);
    int status;
    ::waitpid(child, &status, 0);
}

TEST_F(SharedOpen, SeekAndReadBackWhatWasWritten) {
    auto f = share_open(path("rw"), "w+b");
    ASSERT_TRUE(f);
    f->write("0123456789");
    ASSERT_TRUE(f->seek(2, SEEK_SET));
    char buf[3] = {};
    EXPECT_EQ(f->read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "234");
    f->seek(0, SEEK_END);
    f->write("AB");
    EXPECT_EQ(f->size(), 12);
    // Two back from the end of 12 bytes is offset 10, where the appended "AB" starts.
    f->seek(-2, SEEK_END);
    EXPECT_EQ(f->getc(), 'A');
    f->truncate(5);
    EXPECT_EQ(f->size(), 5);
}

TEST_F(SharedOpen, SeeksWithinWhatWasReadAndAfterLargeReadsReadTheRightBytes) {
    // 70000 bytes is more than four 16 KB buffers, and the repeating alphabet makes a read from a
    // slightly wrong offset show up as a wrong letter.
    std::string data(70000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
    write("big", data);
    auto f = share_open(path("big"), "r+b");
    ASSERT_TRUE(f);
    auto at = [&](std::int64_t off) {
        EXPECT_TRUE(f->seek(off, SEEK_SET));
        return f->getc();
    };
    // The order matters: 0 and 29 step back into what reading at 30 fetched, 16383 and 16384 lie
    // on either side of a buffer edge, and 69999 is the last byte.
    const std::int64_t offsets[] = {30, 0, 29, 16383, 16384, 5, 69999, 100};
    for (std::int64_t off : offsets) EXPECT_EQ(at(off), data[off]) << off;
    // A read larger than the buffer goes straight to the file; seeking back must not be
    // answered from the bytes buffered before it.
    f->seek(0, SEEK_SET);
    // 100 + 16284 = 16384, exactly one buffer, so the 40000-byte read starts with nothing left
    // over and covers offsets 16384 to 56383.
    std::string first(100, '\0'), rest(16284, '\0'), big(40000, '\0');
    EXPECT_EQ(f->read(first.data(), first.size()), first.size());  // fills the buffer
    EXPECT_EQ(f->read(rest.data(), rest.size()), rest.size());     // and uses it up
    EXPECT_EQ(f->read(big.data(), big.size()), big.size());
    EXPECT_EQ(big, data.substr(16384, 40000));
    EXPECT_EQ(at(40005), data[40005]);
    EXPECT_EQ(at(12), data[12]);
    EXPECT_EQ(at(40020), data[40020]);
    // A write through the same file is what a later read sees.
    f->seek(40021, SEEK_SET);
    // The byte replaced here is an 'h' (40021 % 26 = 7), and its neighbour at 40020 was read just
    // before. Reading both again shows that stale buffered data is not returned.
    f->write("#");
    EXPECT_EQ(at(40021), '#');
    EXPECT_EQ(at(40020), data[40020]);
    EXPECT_EQ(f->getc(), '#');
}

TEST_F(SharedOpen, RecordsReadAndWrittenInPlaceAgreeWithTheBufferedStream) {
    auto f = share_open(path("rec"), "w+b");
    ASSERT_TRUE(f);
    f->write("0123456789");  // still in the write buffer
    // Written in place: the buffered bytes go first, so they do not land over it later.
    EXPECT_EQ(f->write_at("ab", 2, 2), 2u);
    EXPECT_EQ(f->tell(), 4);  // after what it wrote
    char buf[4] = {};
    EXPECT_EQ(f->read_at(0, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "01ab");
    // A read buffer filled before the write does not hide it.
    ASSERT_TRUE(f->seek(0, SEEK_SET));
    EXPECT_EQ(f->getc(), '0');
    EXPECT_EQ(f->write_at("Z", 1, 1), 1u);
    ASSERT_TRUE(f->seek(1, SEEK_SET));
    EXPECT_EQ(f->getc(), 'Z');
    // Past the end: short, and an empty file grows by what is written there.
    EXPECT_EQ(f->read_at(8, buf, 4), 2u);
    EXPECT_EQ(f->write_at("!", 1, 12), 1u);
    EXPECT_EQ(f->size(), 13);
    f.reset();
    // Writing at offset 12 of a 10-byte file leaves two zero bytes at 10 and 11. The explicit
    // length 13 is needed because the literal contains NULs.
    EXPECT_EQ(read("rec"), std::string("0Zab456789\0\0!", 13));
}

TEST_F(SharedOpen, ReadUntilAStopByteAcrossTheBuffer) {
    // Stops just before and after the 16 KB buffer's end, a limit, and the end of the file.
    std::string data(16383, 'a');
    data += '\0';
    data += std::string(10, 'b') + '\0' + "tail";
    write("stops", data);
    auto f = share_open(path("stops"), "rb");
    ASSERT_TRUE(f);
    std::string out;
    // The stop byte sits at offset 16383, the last place in the first buffer, so the next call
    // must begin with a refill.
    EXPECT_TRUE(f->read_until(0, 20000, out));
    EXPECT_EQ(out, std::string(16383, 'a'));
    out.clear();
    EXPECT_FALSE(f->read_until(0, 4, out));  // the limit
    EXPECT_EQ(out, "bbbb");
    // out is deliberately not cleared: read_until appends, so the six remaining b's join the four
    // already there to make ten.
    EXPECT_TRUE(f->read_until(0, 100, out));
    EXPECT_EQ(out, std::string(10, 'b'));
    // The stop byte is consumed but not stored: ten b's and their NUL take 11 bytes after offset
    // 16384.
    EXPECT_EQ(f->tell(), std::int64_t(16384 + 11));
    out.clear();
    EXPECT_FALSE(f->read_until(0, 100, out));  // the end of the file
    EXPECT_EQ(out, "tail");
    EXPECT_EQ(f->getc(), -1);
}

using DirSearch = TempDir;

TEST_F(DirSearch, CaseBlindSortedAndFilteredByAttribute) {
    write("B.PKT", "");
    write("a.pkt", "");
    write("c.txt", "");
    write("0000000A.OUT", "");
    write("0000000A.3UT", "");
    fs::create_directory(path("z.pkt"));
    // z.pkt matches the pattern too, but it is a directory and the default attributes leave it
    // out.
    auto pkts = find_files(dir_, "*.pkt");
    ASSERT_EQ(pkts.size(), 2u);
    EXPECT_EQ(pkts[0].name, "B.PKT");  // byte order: capitals first
    EXPECT_EQ(pkts[1].name, "a.pkt");
    // With one argument, the directory and the pattern are taken from the same path.
    EXPECT_EQ(find_files(path("*.?ut")).size(), 2u);
    // Asking for directories excludes plain files, although "*.*" matches them all, and "." and
    // ".." are not reported either.
    auto dirs = find_files(dir_, "*.*", Attr::directories);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_TRUE(dirs[0].is_directory);
    EXPECT_TRUE(find_files(path("missing"), "*").empty());
}

TEST_F(DirSearch, OnlyFilesThemselvesAreTakenNeverLinksPipesOrDevices) {
    write("a.pkt", "real");
    write("elsewhere", "a file of someone else's");
    fs::create_directory(path("sub"));
    // b.pkt links to a real file, c.pkt to nothing and d.pkt to a directory; e.pkt is a pipe.
    // Together with a.pkt they cover each outcome: taken, refused, or treated as a directory.
    fs::create_symlink(path("elsewhere"), path("b.pkt"));
    fs::create_symlink(path("missing"), path("c.pkt"));
    fs::create_directory_symlink(path("sub"), path("d.pkt"));
    ASSERT_EQ(::mkfifo(path("e.pkt").c_str(), 0600), 0);
    std::vector<std::string> names;
    for (const DirEntry& e : find_files(dir_, "*.pkt", Attr::any)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.pkt", "d.pkt"}));  // a link to a directory is one
    EXPECT_EQ(posix_file_system().file_names(dir_, "*.pkt"), std::vector<std::string>{"a.pkt"});
    // Names what matched but was passed over, so a caller can report it. d.pkt is absent because
    // it counts as a directory, not as a refused file.
    EXPECT_EQ(refused_files(dir_, "*.pkt"), (std::vector<std::string>{"b.pkt", "c.pkt", "e.pkt"}));
    EXPECT_TRUE(refused_files(dir_, "*.txt").empty());
}

// The pattern must cover the whole name, ignoring case. A '?' needs exactly one character, so
// eight of them reject a seven-character stem, while "*.*" also accepts a name without a dot.
TEST(Wildcard, DosPatterns) {
    struct Case { const char* p; const char* n; bool m; } cases[] = {
        {"*.pkt", "00000001.PKT", true}, {"*.pkt", "x.pkt.bak", false},
        {"*.?ut", "1.3UT", true},        {"*.?ut", "1.out", true},
        {"*.?ut", "1.ut", false},        {"*.*", "noext", true},
        {"*.MO?", "a.mo1", true},        {"messages.dat", "MESSAGES.DAT", true},
        {"????????.pkt", "1234567.pkt", false},
    };
    for (auto& c : cases) EXPECT_EQ(wildcard_match(c.p, c.n), c.m) << c.p << " " << c.n;
}

using Paths = TempDir;

TEST_F(Paths, JoinAndResolveCase) {
    EXPECT_EQ(join_path("out/", "a.pkt"), "out/a.pkt");
    EXPECT_EQ(join_path("out", "a.pkt"), "out/a.pkt");
    EXPECT_EQ(join_path("", "a.pkt"), "a.pkt");
    EXPECT_EQ(strip_trailing_separator("out//"), "out");
    fs::create_directory(path("Sub"));
    write("Sub/File.TXT", "");
    EXPECT_EQ(resolve_case(path("sub/file.txt")), path("Sub/File.TXT"));
    // Parts that exist take their spelling from disk; a last part that does not exist yet keeps
    // the caller's spelling, so the result can be used to create the file.
    EXPECT_EQ(resolve_case(path("sub/new.txt")), path("Sub/new.txt"));
    EXPECT_TRUE(make_directories(path("a/b/c")));
    EXPECT_TRUE(directory_exists(path("A/B/C")));
    write("x", "1");
    write("y", "2");
    EXPECT_FALSE(rename_file(path("x"), path("y")));  // never replaces
    EXPECT_TRUE(rename_file(path("x"), path("z")));
    EXPECT_TRUE(delete_file(path("Z")));
}

TEST(Command, QuotingKeepsHostileNamesInert) {
    char tmpl[] = "/tmp/ftn-cmd-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    // Holds a semicolon, a command substitution, spaces and single quotes. The command first
    // changes into dir, so a marker file made by a quoting failure would appear where the checks
    // below look.
    std::string evil = "x;touch PWNED;$(touch PWNED2) 'q'.MO1";
    std::string cmd = "cd " + shell_quote(dir) + " && printf %s " + shell_quote(evil) + " > out";
    EXPECT_EQ(run_command(cmd), 0);
    EXPECT_FALSE(fs::exists(dir + "/PWNED"));
    EXPECT_FALSE(fs::exists(dir + "/PWNED2"));
    std::string s;
    read_whole_file(dir + "/out", s);
    EXPECT_EQ(s, evil);
    // The result is the command's own exit code, not the raw wait status, which would be 768.
    EXPECT_EQ(run_command("exit 3"), 3);
    fs::remove_all(dir);
}

TEST(Command, FindProgramAlongPath) {
    EXPECT_FALSE(find_program("sh").empty());
    EXPECT_EQ(find_program("/bin/sh"), "/bin/sh");
    EXPECT_EQ(find_program("no-such-program-here"), "");
    char tmpl[] = "/tmp/ftn-path-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/PKUNZIP.EXE") << "#!/bin/sh\n";
    fs::permissions(dir + "/PKUNZIP.EXE", fs::perms::owner_all);
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    // PATH is process-wide, so it must be restored before later tests run commands.
    std::string old = std::getenv("PATH");
    ::setenv("PATH", dir.c_str(), 1);
    // The lookup ignores case and supplies the .EXE ending.
    EXPECT_EQ(find_program("pkunzip"), dir + "/PKUNZIP.EXE");
    ::setenv("PATH", old.c_str(), 1);
    fs::remove_all(dir);
}

TEST(Screen, WindowsWrapScrollAndKeepAttributes) {
    TextScreen s;
    // Columns 3 to 6 and rows 3 to 4: four characters wide and two lines high. cell() takes column
    // then row, while row_text() takes the row first and then a column range.
    s.window(3, 3, 6, 4);
    s.textattr(0x1E);
    s.cputs("abcdef");  // wraps after four columns
    EXPECT_EQ(s.row_text(3, 3, 6), "abcd");
    EXPECT_EQ(s.row_text(4, 3, 6), "ef  ");
    EXPECT_EQ(s.cell(3, 3).attr, 0x1E);
    s.cputs("\n\rXY");  // at the bottom: scrolls the window only
    EXPECT_EQ(s.row_text(3, 3, 6), "ef  ");
    EXPECT_EQ(s.row_text(4, 3, 6), "XY  ");
    // Column 2 lies just left of the window and must stay blank after the scroll.
    EXPECT_EQ(s.cell(2, 3).ch, ' ');
    s.cputs("\a");
    EXPECT_EQ(s.bells(), 1);
    // poke uses whole-screen coordinates, so it reaches the bottom right corner although the
    // window is still the small one.
    s.poke(80, 25, 0xB3, 7);
    EXPECT_EQ(s.cell(80, 25).ch, 0xB3);
    s.poke_text(78, 24, "abcdef", 0x70);  // cut at the right edge, never wrapped
    // Starting at column 78, "abc" fills columns 78 to 80 and the rest is dropped; column 77 is
    // still blank.
    EXPECT_EQ(s.row_text(24, 77, 80), " abc");
    EXPECT_EQ(s.cell(80, 24).attr, 0x70);
    EXPECT_EQ(s.cell(1, 25).ch, ' ');
    auto saved = s.save();
    s.window(1, 1, 80, 25);
    s.clrscr();
    s.restore(saved);
    EXPECT_EQ(s.row_text(4, 3, 6), "XY  ");
}

TEST(Screen, Cp437BoxCharactersMapToUnicode) {
    EXPECT_EQ(cp437_to_unicode(0xCD), U'\u2550');
    EXPECT_EQ(cp437_to_unicode(0xB3), U'\u2502');
    EXPECT_EQ(cp437_to_utf8('A'), "A");
    EXPECT_EQ(cp437_to_utf8(0xD5), "\u2552");
}

// Only a plain whole number is taken. Unset, empty, "64k" and "-1" all fall back to the default,
// while "0" is a valid setting that makes initialise() report failure.
TEST(Xms, CapacityComesFromTheEnvironment) {
    const struct {
        const char* value;  // nullptr: unset
        std::uint32_t kb;
    } cases[] = {{"2", 2}, {"0", 0}, {nullptr, XmsStore::kDefaultKb},
                 {"", XmsStore::kDefaultKb}, {"64k", XmsStore::kDefaultKb},
                 {"-1", XmsStore::kDefaultKb}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value) ::setenv("QIR_XMS_KB", c.value, 1);
        else ::unsetenv("QIR_XMS_KB");
        XmsStore x;
        EXPECT_EQ(x.initialise(), c.kb != 0);
        bool err = false;
        EXPECT_EQ(x.query_free_kb(&err), c.kb);
    }
    ::unsetenv("QIR_XMS_KB");
}

TEST(Xms, CapacityBoundsAllocationAndMovesAreChecked) {
    XmsStore x(1);
    bool err = false;
    // Before initialise() the query answers 0 and sets err, which tells "not ready" apart from a
    // store that is merely full.
    EXPECT_EQ(x.query_free_kb(&err), 0u);
    EXPECT_TRUE(err);
    ASSERT_TRUE(x.initialise());
    EXPECT_EQ(x.query_free_kb(&err), 1u);
    EXPECT_FALSE(err);
    int h = x.allocate(1000);
    ASSERT_GT(h, 0);
    EXPECT_EQ(x.allocate(100), -1);  // 1000 + 100 > 1024
    char in[4] = {'a', 'b', 'c', 'd'}, out[4] = {};
    // The block is 1000 bytes long, so 4 bytes at 996 end exactly at its limit; the next move,
    // from 997, would need byte 1000 and is refused.
    EXPECT_EQ(x.move(4, XmsStore::memory(in), XmsStore::at(h, 996)), 0);
    EXPECT_EQ(x.move(4, XmsStore::at(h, 997), XmsStore::memory(out)), -1);  // past the block
    EXPECT_EQ(x.move(4, XmsStore::at(h, 996), XmsStore::memory(out)), 0);
    EXPECT_EQ(std::string(out, 4), "abcd");
    x.free(h);
    // After the free, the full 1 KB can be allocated in one piece, so the earlier block leaves
    // nothing reserved.
    EXPECT_GT(x.allocate(1024), 0);
    EXPECT_FALSE(XmsStore(0).initialise());
}

}  // namespace
}  // namespace platform
