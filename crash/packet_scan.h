#pragma once
// Reads a Type 2 packet as its receiver would, but never gives up: every whole message is
// returned with where it stands, and each place where the bytes stop making sense is
// reported; reading goes on at the next offset where a whole message can be read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace crash {

struct ScannedMessage {
    std::size_t offset = 0;
    std::string bytes;  // the packed message as it stands, fixed part to the text's NUL
    std::string text;
};

struct ScannedPacket {
    std::vector<ScannedMessage> messages;
    std::vector<std::string> damage;  // empty: header, whole messages, one terminator at the end
};

// `type23`: the fixed part is 40 bytes instead of 14.
ScannedPacket scan_packet(std::string_view bytes, bool type23 = false);

}  // namespace crash
