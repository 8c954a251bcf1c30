#pragma once
// The private directory an archive is extracted into, inside the packet directory:
// "<packet directory>/.tavishen.tmp/". The tosser takes only "*.pkt", "*.3kt" and
// "*.bag" files of the packet directory, so it never sees a packet while the archiver is
// still writing it: each packet reaches the packet directory by a rename once the
// archiver is done with the whole archive.
#include <cstdio>
#include <string>

namespace unpacker {

constexpr const char* kExtractionDirectoryName = ".tavishen.tmp";

class ExtractionArea {
public:
    // `packet_directory` with its trailing separator.
    explicit ExtractionArea(std::string packet_directory);
    ~ExtractionArea();
    ExtractionArea(const ExtractionArea&) = delete;
    ExtractionArea& operator=(const ExtractionArea&) = delete;

    // The private directory, with its trailing separator, as the extract command gets it.
    const std::string& path() const { return path_; }

    enum class Ready { ready, held_by_another, failed };
    // Makes the private directory, empty, for the next archive. The first call takes a
    // lock on the packet directory for the rest of the run, so a second tavishen cannot
    // empty it under this one (held_by_another). Whatever is there already was left by
    // a run that was killed, perhaps half-written, and goes: its archive is deleted only
    // after a clean extraction, so it is still there and is extracted again. On `failed`
    // errno tells why.
    Ready prepare(std::FILE* err);

    // Moves every file the archiver made into the packet directory by rename, never
    // onto a name taken there in any letter case: when one is, or the archiver made
    // anything but plain files, nothing is moved and the reason goes to `err`. Each
    // file's bytes, and the moves, are on disk before it returns true.
    bool move_packets(std::FILE* err);

    // Empties and removes the private directory.
    void clear();

private:
    std::string packet_directory_;
    std::string path_;
    int lock_fd_ = -1;
};

}  // namespace unpacker
