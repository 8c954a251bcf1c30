#pragma once
// The node that every trial starts from: a qir.cfg and either inbound packets from the
// uplink (for qir I) or unsent local messages (for qir E), and the list of every message
// in it with the places it must end up in, once each.
#include <cstdint>
#include <string>
#include <vector>

#include "common/ftn_address.h"

namespace crash {

enum class Mode { import, export_local };

// "I" or "E": the letter qir is run with.
const char* mode_letter(Mode m);
const char* mode_name(Mode m);

struct TreeSpec {
    Mode mode = Mode::import;
    unsigned areas = 4;
    unsigned packets = 20;           // import: inbound packets from the uplink
    unsigned per_packet = 100;       // import: messages in each
    unsigned local_messages = 2000;  // export: unsent *.MSG files, spread over the areas
};

// Every message carries this line with its number, so it can be found in any file.
inline constexpr const char* kBodyMarker = "Crashtest message ";

struct ExpectedMessage {
    unsigned id = 0;           // the number after kBodyMarker
    unsigned area = 0;         // index into Expectation::areas
    std::uint32_t serial = 0;  // of its MSGID
    // Export: the *.MSG file that holds it (relative to the tree) and its bytes as written.
    std::string file;
    std::string original;
};

struct ExpectedArea {
    std::string tag;
    std::string dir;        // relative to the tree
    std::string dupe_file;  // relative to the tree; empty: no dupe checking
};

struct Expectation {
    Mode mode = Mode::import;
    std::string msgid_origin;  // the origin part of every MSGID
    std::vector<ExpectedArea> areas;
    // The links that must get every message once: the downlink for import, both links
    // for export.
    std::vector<ftn::FtnAddress> receivers;
    ftn::FtnAddress own{2, 250, 10, 0};
    std::string inbound = "in", outbound = "out", badmail = "bad";
    std::vector<ExpectedMessage> messages;
};

// Writes the tree into `dir` (which must exist and be empty) and says what it holds.
// Everything follows from the tree description alone: the same one gives the same bytes.
Expectation write_tree(const std::string& dir, const TreeSpec& spec);

// The text's marker number, or -1 when it has none.
long marker_id(std::string_view text);

}  // namespace crash
