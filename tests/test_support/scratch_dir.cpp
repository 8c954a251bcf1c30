/*
 * Gives tests temporary places and captured output, each tied to an object's lifetime. ScratchDir
 * resolves relative names under its own directory, and run_in uses a second one to collect a
 * program's output before it disappears. Setup failures throw, while the destructors clean up
 * without throwing filesystem errors.
 */
#include "tests/test_support/scratch_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/command.h"

namespace ftn_test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "ftn-unpacker-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real name only after this
    // call.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ScratchDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void ScratchDir::make_dir(const std::string& relative) const { fs::create_directories(*this / relative); }

void ScratchDir::write(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(*this / relative, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Catches a failed open as well as a failed write; the parent directory must already exist, as
    // none is made here.
    if (!out) throw std::runtime_error("cannot write " + relative);
}

void ScratchDir::write_script(const std::string& relative, const std::string& body) const {
    write(relative, "#!/bin/sh\n" + body);
    ::chmod((*this / relative).c_str(), 0755);
}

// A missing file reads as "", so use exists() to tell it from an empty one.
std::string ScratchDir::read(const std::string& relative) const {
    std::ifstream in(*this / relative, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ScratchDir::exists(const std::string& relative) const {
    std::error_code ec;
    return fs::exists(*this / relative, ec);
}

std::vector<std::string> ScratchDir::names(const std::string& relative) const {
    std::vector<std::string> out;
    // Throws if the directory cannot be opened. Subdirectories are listed by name but not entered.
    for (const auto& e : fs::directory_iterator(*this / relative)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The old directory is saved before the change. If the change throws, the destructor does not run
// and the process stays where it was.
CurrentDirectory::CurrentDirectory(const std::string& dir) : previous_(fs::current_path().string()) {
    fs::current_path(dir);
}

CurrentDirectory::~CurrentDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

ProgramResult run_in(const std::string& directory, const std::string& command_line) {
    // Separate from the run directory, so the capture files do not show up among the files a test
    // lists there.
    ScratchDir capture;
    // The directory is quoted but command_line is not, so it may use shell syntax and the caller
    // must quote its arguments.
    std::string line = "cd " + platform::shell_quote(directory) + " && " + command_line + " </dev/null >" +
                       platform::shell_quote(capture / "out") + " 2>" + platform::shell_quote(capture / "err");
    int status = std::system(line.c_str());
    ProgramResult r;
    // A shell ended by a signal has no exit code and gives -1; a failed cd shows up as the shell's
    // own nonzero code.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = capture.read("out");
    r.err = capture.read("err");
    return r;
}

std::string built_program(const std::string& name) { return std::string(FTN_BIN_DIR) + "/" + name; }

CapturedStream::CapturedStream() : file_(std::tmpfile()) {
    if (!file_) throw std::runtime_error("tmpfile failed");
}

CapturedStream::~CapturedStream() { std::fclose(file_); }

std::string CapturedStream::text() {
    // Pushes buffered output into the file before its length is taken from the current position.
    std::fflush(file_);
    long end = std::ftell(file_);
    std::string s(std::size_t(end > 0 ? end : 0), '\0');
    std::rewind(file_);
    std::size_t got = std::fread(s.data(), 1, s.size(), file_);
    s.resize(got);
    // Returns to the end so that later writes append; C also requires a reposition between reading
    // and writing on one stream.
    std::fseek(file_, 0, SEEK_END);
    return s;
}

}  // namespace ftn_test
