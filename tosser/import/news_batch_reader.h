#pragma once
// The reader of news batches (*.bag): article by article into the current message, the
// article's header lines kept in the text as "\x01RFC-" kludges, each part handed to the
// dispatcher once for every newsgroup the article names.
#include <cstdint>

#include "tosser/import/damage_reporter.h"

namespace qir {

struct RunContext;

// The group table of one article: at most this many newsgroups, each name at most this
// many characters.
constexpr std::size_t kNewsGroupsMax = 40;
constexpr std::size_t kNewsGroupNameMax = 99;
// A body line of the batch is read in pieces of at most this many characters; a header
// line is kept up to eight times as long, and cut there.
constexpr std::size_t kNewsLineMax = 1024;

// Reads the batch from ctx.current.inbound_file, from its start or, when a stopped run
// finished some of its articles, from ctx.current.resume_at (the separator line of the
// first article not finished). Every article is one journal message, committed with the
// offset of the article after it. Damage found on the way goes to `reporter`; without one,
// to the log. Returns packet_result::kRead: a batch is never kept as damaged.
std::uint8_t read_news_batch(RunContext& ctx, DamageReporter& reporter);
std::uint8_t read_news_batch(RunContext& ctx);

}  // namespace qir
