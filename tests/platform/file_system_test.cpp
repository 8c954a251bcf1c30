// The file-system seam: the in-memory file system answers as the disk does, and the
// fault wrapper makes exactly the faults it is asked for.
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/test_support/faulty_file_system.h"
#include "tests/test_support/memory_file_system.h"

namespace ftn_test {
namespace {

using platform::Attr;
using platform::FileSystem;
using platform::NameCase;
using platform::OpenError;

// The names appear in the expected texts of the steps below, so changing one here breaks those
// comparisons. There is no default case; the question mark answers for a value outside the list.
std::string error_name(OpenError e) {
    switch (e) {
        case OpenError::none: return "none";
        case OpenError::not_found: return "not_found";
        case OpenError::access_denied: return "access_denied";
        case OpenError::too_many_open: return "too_many_open";
        case OpenError::exists: return "exists";
        case OpenError::other: return "other";
    }
    return "?";
}

std::string read_all(platform::SharedFile& f) {
    std::string s;
    char buf[64];
    // A count of zero ends the loop at the end of the file and after an error alike, so who must
    // tell them apart asks error() afterwards.
    for (std::size_t n; (n = f.read(buf, sizeof buf)) > 0;) s.append(buf, n);
    return s;
}

// One small run of everything the tosser asks of a file system, each answer a line of
// text; paths are said relative to the root.
struct Step {
    const char* what;
    std::function<std::string(FileSystem&, const std::string& root)> answer;
    // One text for both file systems: a difference between disk and memory shows as a failure of
    // one of them.
    std::string expected;
};

// An empty listing gives an empty text, which is how a missing directory appears in the answers.
std::string names(const std::vector<platform::DirEntry>& entries) {
    std::string s;
    for (const auto& e : entries) s += (s.empty() ? "" : " ") + e.name;
    return s;
}

std::string yes(bool b) { return b ? "yes" : "no"; }

// The answers in the order asked: a braced list is evaluated from left to right.
std::string said(std::initializer_list<std::string> answers, const char* between = " ") {
    std::string s;
    // No separator is written while the text is still empty, so an empty first answer leaves no
    // trace, but an empty last one does: "a" and "" with " | " give "a | ".
    for (const std::string& a : answers) s += (s.empty() ? "" : between) + a;
    return s;
}

std::string write_file(FileSystem& fs, const std::string& path, const std::string& bytes) {
    OpenError e;
    auto f = fs.share_open(path, "wb", &e);
    if (!f) return error_name(e);
    // A short write or a failed close() both count as failed, and close() is not reached after a
    // short write.
    return f->write(bytes) == bytes.size() && f->close() ? "written" : "failed";
}

// Gives either the bytes or the name of the error in one string, so the files used here must not
// hold such a name as their text.
std::string read_back(FileSystem& fs, const std::string& path, NameCase name_case = NameCase::blind) {
    OpenError e;
    auto f = fs.share_open(path, "rb", &e, name_case);
    return f ? read_all(*f) : error_name(e);
}

// The steps are built once and run in this order on one tree, each working on what the earlier
// ones left. A step that is moved, added or dropped can change the expected text of those after
// it.
const std::vector<Step>& steps() {
    using J = std::string;
    static const std::vector<Step> kSteps = {
        {"a chain of directories is made",
         [](FileSystem& fs, const J& r) { return yes(fs.make_directories(r + "/In/Sub")); }, "yes"},
        {"directories are found in any case",
         [](FileSystem& fs, const J& r) { return yes(fs.directory_exists(r + "/in/SUB")); }, "yes"},
        {"no file is made in a missing directory",
         [](FileSystem& fs, const J& r) { return write_file(fs, r + "/none/x.pkt", "x"); }, "not_found"},
        {"a missing file neither reads nor appends",
         [](FileSystem& fs, const J& r) {
             OpenError a, b;
             fs.share_open(r + "/absent", "rb", &a);
             // Unlike fopen(), append mode does not create the file here, so both opens fail.
             fs.share_open(r + "/absent", "ab", &b);
             return said({error_name(a), error_name(b)});
         },
         "not_found not_found"},
        {"files are written",
         [](FileSystem& fs, const J& r) {
             // The mixed case of these names matters for the listings later on, where capitals
             // sort before small letters.
             return said({write_file(fs, r + "/In/A.PKT", "packet"), write_file(fs, r + "/In/b.pkt", "bee"),
                          write_file(fs, r + "/In/C.Pkt", "sea"), write_file(fs, r + "/In/d.txt", "")});
         },
         "written written written written"},
        {"a name in another case finds the file, an exact one does not",
         [](FileSystem& fs, const J& r) {
             auto f = fs.share_open(r + "/in/a.pkt", "rb");
             // path() gives the name as it stands in the directory, not as it was asked for; the
             // root is cut off because it differs from run to run.
             const std::string found = f ? f->path().substr(r.size()) : "none";
             // The handle is let go first, so that the exact lookup cannot meet a file still held
             // open.
             f.reset();
             return said({found, read_back(fs, r + "/in/a.pkt", NameCase::exact)});
         },
         "/In/A.PKT not_found"},
        {"a file held open cannot be opened again, and is not truncated",
         [](FileSystem& fs, const J& r) {
             auto held = fs.share_open(r + "/In/A.PKT", "r+b");
             OpenError again, truncating;
             fs.share_open(r + "/in/a.pkt", "rb", &again);
             // The lock has to be checked before the file is truncated: the text "packet" must
             // survive this refused open.
             fs.share_open(r + "/In/A.PKT", "wb", &truncating);
             // Without this the read below would be refused too and say access_denied.
             held.reset();
             return said({error_name(again), error_name(truncating), read_back(fs, r + "/In/A.PKT")});
         },
         "access_denied access_denied packet"},
        {"appending goes to the end, text mode writes CR LF",
         [](FileSystem& fs, const J& r) {
             auto f = fs.share_open(r + "/In/d.txt", "a");
             f->write("one\ntwo\n");
             // Closing puts the text in the file before it is read back in binary mode, where the
             // CR LF pairs can be seen.
             f.reset();
             return read_back(fs, r + "/In/d.txt");
         },
         "one\r\ntwo\r\n"},
        {"a directory opens only for reading, and reads nothing",
         [](FileSystem& fs, const J& r) {
             OpenError e;
             fs.share_open(r + "/In", "r+b", &e);
             // A successful open does not prove that the path is a file: a directory opens with
             // "rb", then reads zero bytes and has error() set.
             auto dir = fs.share_open(r + "/In", "rb");
             char c;
             const bool read = dir && dir->read(&c, 1) != 0;
             return said({error_name(e), yes(bool(dir)), yes(read), yes(dir && dir->error())});
         },
         "other yes no yes"},
        {"listings match without regard to case and come sorted by name",
         [](FileSystem& fs, const J& r) {
             // Without an attribute only plain files are listed. The pattern "*.*" also takes
             // names without a dot, such as Sub, and the sorting goes by byte value, so Sub stands
             // before b.pkt.
             return said({names(fs.find_files(r + "/in", "*.pkt")),
                          names(fs.find_files(r + "/in", "*.*", Attr::directories)),
                          names(fs.find_files(r + "/In", "*.*", Attr::any)),
                          names(fs.find_files(r + "/nowhere", "*.*"))}, " | ");
         },
         "A.PKT C.Pkt b.pkt | Sub | A.PKT C.Pkt Sub b.pkt d.txt | "},
        {"what exists, as a file, a directory or an exact entry",
         [](FileSystem& fs, const J& r) {
             // The questions by kind refuse the other kind, and they ignore case;
             // exact_entry_exists() is the one that does not.
             return said({yes(fs.file_exists(r + "/in/a.pkt")), yes(fs.file_exists(r + "/In")),
                          yes(fs.directory_exists(r + "/In/A.PKT")),
                          yes(fs.exact_entry_exists(r + "/In/a.pkt")),
                          yes(fs.exact_entry_exists(r + "/In/A.PKT"))});
         },
         "yes no no no yes"},
        {"names resolve as far as they exist",
         [](FileSystem& fs, const J& r) {
             // The parts that exist take their real spelling; from the first missing one on, the
             // rest stays as given.
             return fs.resolve_case(r + "/in/sub/none/x").substr(r.size());
         },
         "/In/Sub/none/x"},
        {"a rename never replaces a file, and may change only the case",
         [](FileSystem& fs, const J& r) {
             // The target differs in case from A.PKT and is still taken as there, so the rename is
             // refused. Going from b.gkt to B.GKT meets only the file itself, which is no
             // conflict.
             return said({yes(fs.rename_file(r + "/in/b.pkt", r + "/In/a.pkt")),
                          yes(fs.rename_file(r + "/in/b.pkt", r + "/In/b.gkt")),
                          yes(fs.rename_file(r + "/In/b.gkt", r + "/In/B.GKT")),
                          yes(fs.rename_file(r + "/In/absent", r + "/In/x")),
                          names(fs.find_files(r + "/In", "*.*"))});
         },
         "no yes yes no A.PKT B.GKT C.Pkt d.txt"},
        {"a replace does replace the file",
         [](FileSystem& fs, const J& r) {
             // The replaced file keeps its spelling A.PKT though the call said a.pkt, and it now
             // holds "bee", the bytes of the former b.pkt.
             return said({yes(fs.replace_file(r + "/In/B.GKT", r + "/in/a.pkt")),
                          read_back(fs, r + "/In/A.PKT"), names(fs.find_files(r + "/In", "*.*"))});
         },
         "yes bee A.PKT C.Pkt d.txt"},
        {"a file deleted while open stays readable through its handle",
         [](FileSystem& fs, const J& r) {
             // The handle is opened before the delete and read after it. The second delete finds
             // no name any more, and delete_file() refuses the directory Sub.
             auto f = fs.share_open(r + "/in/c.pkt", "rb");
             return said({yes(fs.delete_file(r + "/in/c.pkt")), yes(fs.delete_file(r + "/in/c.pkt")),
                          yes(fs.delete_file(r + "/In/Sub")), read_all(*f),
                          yes(fs.file_exists(r + "/In/C.Pkt"))});
         },
         "yes no no sea no"},
        {"make_directory takes the name exactly and needs its parent",
         [](FileSystem& fs, const J& r) {
             // IN is made next to In because the name is taken exactly. From here on a blind
             // lookup of "in" has two candidates, so the later steps spell the directory In.
             return said({yes(fs.make_directory(r + "/x/y")), yes(fs.make_directory(r + "/IN")),
                          names(fs.find_files(r, "*.*", Attr::directories))});
         },
         "no yes IN In"},
        {"a file that must be new is made once, and a name that is there refuses it",
         [](FileSystem& fs, const J& r) {
             OpenError made, held, again, other_case, no_dir;
             auto f = fs.share_open(r + "/In/9.msg", "wbx", &made, NameCase::exact);
             // flush() rather than close(), so the next open meets a file that exists and is also
             // held.
             const bool written = f && f->write("nine") == 4 && f->flush();
             // The answer is exists and not access_denied: for a file that must be new, the name
             // counts before the lock.
             fs.share_open(r + "/In/9.msg", "wbx", &held, NameCase::exact);
             f.reset();
             fs.share_open(r + "/In/9.msg", "w+bx", &again, NameCase::exact);
             // The default lookup is blind to case, so 9.msg stands in the way of 9.MSG.
             fs.share_open(r + "/In/9.MSG", "wbx", &other_case);
             fs.share_open(r + "/none/9.msg", "wbx", &no_dir);
             // The last answer, "nine", shows that none of the refused opens truncated the file.
             return said({error_name(made), yes(written), error_name(held), error_name(again),
                          error_name(other_case), error_name(no_dir), read_back(fs, r + "/In/9.msg")});
         },
         "none yes exists exists exists not_found nine"},
        {"file names: the plain files that match, of a directory taken as named",
         [](FileSystem& fs, const J& r) {
             fs.make_directory(r + "/Names");
             // A directory whose name matches the pattern must not appear in the list.
             fs.make_directory(r + "/Names/3.msg");
             for (const char* n : {"2.MSG", "1.msg", "x.txt"}) fs.share_open(r + "/Names/" + n, "wb");
             auto list = [&](const std::string& dir) {
                 const auto got = fs.file_names(dir, "*.MSG");
                 // No value means that the directory could not be listed, which is kept apart from
                 // a list without names.
                 if (!got) return std::string("none");
                 std::string s;
                 for (const std::string& n : *got) s += (s.empty() ? "" : ",") + n;
                 return s;
             };
             // The pattern ignores case but the directory does not: "names" is refused, as are a
             // plain file and a missing path.
             return said({list(r + "/Names"), list(r + "/names"), list(r + "/Names/1.msg"), list(r + "/gone")});
         },
         "1.msg,2.MSG none none none"},
        {"a write at an offset goes there whatever the mode, and appending still goes to the end",
         [](FileSystem& fs, const J& r) {
             auto f = fs.share_open(r + "/In/9.msg", "ab");
             // The file holds "nine", and the two bytes go over its start. On Linux a plain
             // pwrite() on a handle opened for appending adds to the end whatever the offset,
             // which would give "nineNI".
             const std::size_t at = f->write_at("NI", 2, 0);
             const std::size_t appended = f->write("!");
             f.reset();
             return said({std::to_string(at), std::to_string(appended), read_back(fs, r + "/In/9.msg")});
         },
         "2 1 NIne!"},
    };
    return kSteps;
}

struct FileSystemKind {
    // Used as the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    bool in_memory;
};

class FileSystems : public ::testing::TestWithParam<FileSystemKind> {
protected:
    void SetUp() override {
        if (GetParam().in_memory) {
            // Having this object is also the switch: fs() and TearDown() take an empty pointer to
            // mean the real disk.
            memory_ = std::make_unique<MemoryFileSystem>();
            root_ = "/scratch";
            ASSERT_TRUE(memory_->make_directory(root_));
        } else {
            char tmpl[] = "/tmp/ftn-fs-XXXXXX";
            ASSERT_NE(::mkdtemp(tmpl), nullptr);
            root_ = tmpl;
        }
    }
    void TearDown() override {
        // Only the disk run leaves something to remove; the tree in memory goes with its object.
        if (!memory_) std::filesystem::remove_all(root_);
    }
    FileSystem& fs() { return memory_ ? *memory_ : platform::posix_file_system(); }

    std::unique_ptr<MemoryFileSystem> memory_;
    std::string root_;
};

TEST_P(FileSystems, GiveTheAnswersOfTheDisk) {
    // EXPECT lets the run go on after a wrong answer, but the later steps share the tree, so the
    // first failure reported is the one to look at.
    for (const Step& s : steps()) EXPECT_EQ(s.answer(fs(), root_), s.expected) << s.what;
}

INSTANTIATE_TEST_SUITE_P(Both, FileSystems,
                         ::testing::Values(FileSystemKind{"posix", false}, FileSystemKind{"memory", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryFileSystem, TestsLookAtAndPutFilesWithoutTheirLock) {
    MemoryFileSystem fs;
    ASSERT_TRUE(fs.make_directory("/d"));
    EXPECT_TRUE(fs.put("/d/F", "first"));
    // put() needs the parent directory to be there, and it does not write over a directory.
    EXPECT_FALSE(fs.put("/none/F", "x"));
    EXPECT_FALSE(fs.put("/d", "x"));
    auto held = fs.share_open("/d/F", "r+b");
    ASSERT_TRUE(held);
    // A second share_open() would be refused while the file is held; put() is not bound by that
    // lock.
    EXPECT_TRUE(fs.put("/d/F", "second"));
    EXPECT_EQ(fs.contents("/d/F"), "second");
    EXPECT_EQ(fs.contents("/d/f"), std::nullopt);  // exactly the name, as a test means it
    // A directory has no contents at all, which differs from the empty text of an empty file.
    EXPECT_EQ(fs.contents("/d"), std::nullopt);
}

// Three files of four bytes, each opened, written and closed, with one fault armed first.
TEST(FaultyFileSystem, MakesExactlyTheFaultsAskedFor) {
    struct Case {
        const char* what;
        std::function<void(FaultyFileSystem&)> arm;
        std::vector<std::string> contents;
        std::vector<bool> closed_well;
        // What writes() must say at the end. It is 4 for the full disk although the loop below
        // calls write() three times, so it is not simply the number of those calls.
        unsigned writes;
    } cases[] = {
        {"no fault", [](FaultyFileSystem&) {}, {"abcd", "abcd", "abcd"}, {true, true, true}, 3},
        {"the second write fails", [](FaultyFileSystem& f) { f.fail_write(2); },
         {"abcd", "", "abcd"}, {true, false, true}, 3},
        {"the second write is cut short", [](FaultyFileSystem& f) { f.cut_write(2, 1); },
         {"abcd", "a", "abcd"}, {true, false, true}, 3},
        {"the disk fills up in the second file", [](FaultyFileSystem& f) { f.disk_full_after(6); },
         {"abcd", "ab", ""}, {true, false, false}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem memory;
        FaultyFileSystem fs(memory);
        // The fault is armed before any file is opened. Writes are numbered from 1 across all
        // files, so write 2 belongs to /f1, and a disk of 6 bytes holds "abcd" and then "ab".
        c.arm(fs);
        for (int i = 0; i < 3; ++i) {
            const std::string name = "/f" + std::to_string(i);
            auto f = fs.share_open(name, "wb");
            ASSERT_TRUE(f);
            f->write("abcd");
            // The result of write() is not looked at above; close() has to report the earlier
            // failure.
            EXPECT_EQ(f->close(), c.closed_well[i]) << name;
            // Read from the file system under the wrapper, this is what really arrived.
            EXPECT_EQ(memory.contents(name), c.contents[i]) << name;
        }
        EXPECT_EQ(fs.writes(), c.writes);
    }
}

TEST(FaultyFileSystem, FailsTheRenameAskedFor) {
    MemoryFileSystem memory;
    FaultyFileSystem fs(memory);
    // Each file holds its own name, so the contents show later which file ended up where.
    for (const char* name : {"/a", "/b", "/c"}) ASSERT_TRUE(memory.put(name, name));
    // Renames and replaces share one count: the second call is the replace_file() of /b. The fault
    // strikes once, so the third call goes through.
    fs.fail_rename(2);
    EXPECT_TRUE(fs.rename_file("/a", "/a2"));
    EXPECT_FALSE(fs.replace_file("/b", "/a2"));
    EXPECT_TRUE(fs.replace_file("/c", "/a2"));
    EXPECT_EQ(memory.contents("/b"), "/b");  // left as it was
    EXPECT_EQ(memory.contents("/a2"), "/c");
}

// The handles the process holds open.
std::size_t open_handles() {
    std::size_t n = 0;
    // The iterator holds a handle of its own while it counts. That is in each result alike, so two
    // counts can be compared, but one alone is not exact.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A hint to read a file ahead holds no handle and changes nothing, and one for a name
// that is no file is passed by.
TEST(ReadAhead, LeavesNoHandleAndNothingChanged) {
    char tmpl[] = "/tmp/ftn-ra-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string file = dir + "/0000ABCD.PKT";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete and adds nothing to the count taken next.
    std::ofstream(file, std::ios::binary) << std::string(100000, 'x');
    FileSystem& fs = platform::posix_file_system();
    const std::size_t before = open_handles();
    // The hint of 4 MiB is far longer than the 100000 bytes of the file and must still do no harm.
    fs.read_ahead(file, 4 << 20);
    fs.read_ahead(dir + "/missing.pkt", 4 << 20);
    fs.read_ahead(dir, 4 << 20);
    EXPECT_EQ(open_handles(), before);
    std::string bytes;
    EXPECT_TRUE(platform::read_whole_file(file, bytes));
    EXPECT_EQ(bytes, std::string(100000, 'x'));
    std::filesystem::remove_all(dir);
}

// The kernel's table of handles grows to the size asked for at once, and no handle is
// left behind; a size past the limit is held to the limit.
TEST(OpenFiles, RoomIsMadeForAsManyAsAskedWithinTheLimit) {
    const auto table_size = [] {
        std::ifstream status("/proc/self/status");
        // FDSize is the number of handle slots the kernel has set up for this process. If the line
        // is missing the answer is 0, and the checks below fail instead of passing unnoticed.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
        return 0ul;
    };
    const std::size_t limit = platform::raise_open_file_limit();
    const std::size_t before = open_handles();
    // Where the limit is under 3000 the limit itself is asked for, so the test holds there too.
    const std::size_t want = std::min<std::size_t>(limit, 3000);
    platform::reserve_open_files(want);
    // The kernel rounds its table up, so the size is compared with at least and not with equal.
    EXPECT_GE(table_size(), want);
    EXPECT_EQ(open_handles(), before);
    // Asking for twice the limit must still give room up to the limit, not be refused as a whole.
    platform::reserve_open_files(limit * 2);
    EXPECT_GE(table_size(), limit);
    EXPECT_EQ(open_handles(), before);
}

}  // namespace
}  // namespace ftn_test
