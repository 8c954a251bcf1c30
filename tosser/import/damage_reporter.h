#pragma once
// Damage that a reader finds in an inbound file goes through one small interface instead
// of log lines scattered through the parser: the run writes it to the log, a test can
// record it instead.
#include <cstdint>

namespace qir {

struct RunContext;

// What was found.
enum class Damage : std::uint8_t {
    short_header,  // the file ends inside the packet header
    cut_message,   // the file ends inside a packed message
    grundge,       // a packed message that is not one; nothing after it is read
    not_type3,     // a *.3kt file whose first line is not "3ASCII"; nothing of it is read
    bad_block_count,  // a QWK header block whose block count is no count of blocks
    // News batches, `offset` being where the article's first line begins:
    long_header_line,  // a header line longer than 8192 characters: the rest is not kept
    too_many_groups,   // more newsgroups than the group table holds: the rest not read
    long_group_name,   // a newsgroup name longer than a group entry: not dispatched to
};

struct DamageReporter {
    virtual ~DamageReporter() = default;

    // Called once for each damage found, `offset` being where the damaged piece begins in
    // the file (0 for the header). Writes its log line:
    //   short_header  "Packet %s is shorter than its header", with the packet's name
    //   cut_message   "Packet ends inside the message at %lu"
    //   grundge       "Grundge at %lu, attempting to sync"
    //   not_type3     "%s is not a FSC-0065 Ascii file", with the packet's name
    //   long_header_line  "Header line of the article at %lu cut to 8192 characters"
    //   too_many_groups   "Article at %lu names more than 40 newsgroups, the rest ignored"
    //   long_group_name   "Article at %lu names a newsgroup of more than 99 characters, ignored"
    //   bad_block_count  "No block count in the message header at %lu, message skipped"
    virtual void damage(RunContext& ctx, Damage what, std::uint32_t offset);
};

}  // namespace qir
