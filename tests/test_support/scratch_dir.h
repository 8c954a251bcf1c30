#pragma once
// Test helpers for the unpacker and the area-list converter: a scratch directory that
// removes itself, and running a built program in it.
#include <string>
#include <vector>

namespace ftn_test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/relative
    std::string operator/(const std::string& relative) const;

    void make_dir(const std::string& relative) const;
    void write(const std::string& relative, const std::string& bytes) const;
    // An executable shell script.
    void write_script(const std::string& relative, const std::string& body) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // The names in a directory, sorted.
    std::vector<std::string> names(const std::string& relative = ".") const;

private:
    std::string path_;
};

// Makes a directory the current one for its lifetime.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& dir);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string previous_;
};

struct ProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line in `directory` with standard input from /dev/null.
ProgramResult run_in(const std::string& directory, const std::string& command_line);

// A built program of the suite, by name.
std::string built_program(const std::string& name);

// Captures what a function writes to a FILE*, for the in-process runs of the programs.
class CapturedStream {
public:
    CapturedStream();
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    std::FILE* stream() const { return file_; }
    std::string text();

private:
    std::FILE* file_;
};

}  // namespace ftn_test
