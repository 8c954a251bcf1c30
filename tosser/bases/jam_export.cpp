/*
 * Walks the index of one JAM base, puts each unsent message into the message in hand and marks it
 * in its header once it has been sent. The cursor opens the files and takes their sizes when it is
 * made; export_messages then calls next and mark_sent in turn. read_message leaves the message's
 * header in header_ and its place in header_at_, and mark_sent works from these two, so it has to
 * come before the following next. An entry that is damaged is logged and passed by, and after the
 * last one next closes the files.
 */
#include "tosser/bases/jam_export.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "common/le_fields.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/bases/jam_format.h"
#include "tosser/bases/jam_message.h"
#include "tosser/core/run_log.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// Applies only to the subject in the packed header; m.subject stays whole.
constexpr std::size_t kHeaderSubjectMax = 63;
constexpr std::int64_t kMostSubfieldBytes = 16 * std::int64_t(kTextBufferSize);

std::string_view as_chars(const std::uint8_t* p, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

// The date text of a JAM date: the wall-clock time it counts, as written.
std::string date_text_of(std::uint32_t seconds) {
    // gmtime_r applies no time zone, so the clock time comes out as it was counted: 86400 gives 2
    // January 1970, 00:00:00. A local conversion would shift it.
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fts_date_text(tm);
}

// Serves a single walk through one base. Without a header or an index file it gives no messages,
// and next returns false at once.
class JamCursor : public ExportCursor {
public:
    JamCursor(RunContext& ctx, const AreaRecord& area)
        : header_name_(ctx.fs.resolve_case(area.path + std::string(jam::kHeaderExtension))) {
        if (!ctx.fs.file_exists(header_name_)) return;
        // Opened for writing too, as mark_sent changes headers in place.
        headers_ = retry_open(ctx, header_name_, "r+b");
        if (!headers_) return;
        // The journal and the log get the path of the file that is really open.
        header_name_ = headers_->path();
        headers_size_ = headers_->size();
        if (headers_->read(block_.data(), block_.size()) == block_.size()) {
            active_ = ftn::get_u32(block_, jam::kActiveMessages);
            have_block_ = true;
        } else if (headers_size_ > 0) {
            log_line(ctx, "JAM base %s: header block cut short", header_name_.c_str());
        }
        index_ = open_existing(ctx, area.path + std::string(jam::kIndexExtension));
        texts_ = open_existing(ctx, area.path + std::string(jam::kTextExtension));
        // The division drops an entry cut short at the end: with entries of 8 bytes, 20 bytes
        // count as 2. The count is fixed here, so entries added later are not walked.
        if (index_) entries_ = std::uint32_t(std::min<std::int64_t>(index_->size() / jam::kIndexEntrySize, 0xFFFFFFFFll));
        if (texts_) texts_size_ = texts_->size();
    }

    // This is the base's own count of active messages, not of those still to be sent; it is 0 when
    // the block could not be read.
    std::uint32_t shown_count(RunContext&) override { return active_; }

    bool next(RunContext& ctx, std::uint32_t& number) override {
        while (headers_ && index_ && position_ < entries_) {
            // The position moves on before the entry is read, so one that is refused is not tried
            // again. Refused entries still count in the number: if entry 0 is a placeholder, the
            // message of entry 1 is number 2.
            const std::uint32_t k = position_++;
            if (read_message(ctx, k)) {
                number = k + 1;
                return true;
            }
        }
        return finish(ctx);
    }

    // Writes back just the four attribute bytes, with the other bits as read_message found them.
    // The journal gets the old bytes before the file changes.
    void mark_sent(RunContext& ctx) override {
        std::uint32_t attribute = ftn::get_u32(header_, jam::kAttribute);
        const std::int64_t at = std::int64_t(header_at_) + jam::kAttribute;
        ctx.journal.will_overwrite(ctx, header_name_, at, as_chars(header_.data() + jam::kAttribute, 4));
        // A message to be killed once sent is only flagged as deleted here; its text and index
        // entry stay where they are.
        if (attribute & jam::attr::kKillSent) attribute |= jam::attr::kDeleted;
        attribute |= jam::attr::kSent;
        std::array<std::uint8_t, 4> bytes{};
        ftn::put_u32(bytes, 0, attribute);
        if (!write_at(at, bytes.data(), bytes.size())) cannot_write(ctx);
        // The base counts one change for the export, made with its first mark.
        if (have_block_ && !counted_) {
            // The journal has to get the old bytes before put_u32 changes block_, which the view
            // points into. With the counter at 41, three marked messages leave it at 42.
            ctx.journal.will_overwrite(ctx, header_name_, jam::kModCounter,
                                       as_chars(block_.data() + jam::kModCounter, 4));
            ftn::put_u32(block_, jam::kModCounter, ftn::get_u32(block_, jam::kModCounter) + 1);
            if (!write_at(jam::kModCounter, block_.data() + jam::kModCounter, 4)) cannot_write(ctx);
            counted_ = true;
        }
    }

private:
    // Reads entry k's message into the message in hand; false when it is a placeholder,
    // sent or deleted, or damaged (logged).
    bool read_message(RunContext& ctx, std::uint32_t k) {
        std::array<std::uint8_t, jam::kIndexEntrySize> entry{};
        if (!index_->seek(std::int64_t(k) * jam::kIndexEntrySize, SEEK_SET) ||
            index_->read(entry.data(), entry.size()) != entry.size()) {
            log_line(ctx, "JAM base %s: index entry %u cannot be read", header_name_.c_str(), unsigned(k));
            // Ends the walk: one unreadable entry stops the loop in next, instead of a log line
            // for each entry after it.
            position_ = entries_;
            return false;
        }
        const std::uint32_t at = ftn::get_u32(entry, jam::kIndexHeaderOffset);
        if (at == jam::kNone) return false;
        // The lower bound matters because the block at the start of the file carries the same
        // signature as a message header, so offset 0 would pass the last test. The sum is made in
        // 64 bits, so a large offset cannot wrap round.
        if (at < jam::kBlockSize || std::int64_t(at) + std::int64_t(jam::kHeaderSize) > headers_size_ ||
            !headers_->seek(at, SEEK_SET) || headers_->read(header_.data(), header_.size()) != header_.size() ||
            as_chars(header_.data(), 4) != jam::kSignatureValue) {
            log_line(ctx, "JAM base %s: message %u: no header at offset %lu", header_name_.c_str(),
                     unsigned(k + 1), (unsigned long)at);
            return false;
        }
        const std::uint32_t attribute = ftn::get_u32(header_, jam::kAttribute);
        if (attribute & (jam::attr::kSent | jam::attr::kDeleted)) return false;

        // Read as signed, so a length of 0xFFFFFFFF becomes -1 and is refused by the test below.
        const std::int64_t subfield_length = std::int32_t(ftn::get_u32(header_, jam::kSubfieldLength));
        const std::uint32_t text_at = ftn::get_u32(header_, jam::kTextOffset);
        const std::uint32_t text_length = ftn::get_u32(header_, jam::kTextLength);
        if (subfield_length < 0 || std::int64_t(at) + std::int64_t(jam::kHeaderSize) + subfield_length > headers_size_) {
            log_line(ctx, "JAM base %s: message %u: its subfields run past the end of the file",
                     header_name_.c_str(), unsigned(k + 1));
            return false;
        }
        // Names, subject and kludges of a message fit a text buffer several times over; a
        // damaged length within a large file is not read into memory whole.
        if (subfield_length > kMostSubfieldBytes) {
            log_line(ctx, "JAM base %s: message %u: its subfields are %lld bytes long, more than a message has",
                     header_name_.c_str(), unsigned(k + 1), (long long)subfield_length);
            return false;
        }
        // Without a text file texts_size_ is 0, so only a message with text offset and length both
        // 0 gets past this.
        if (std::int64_t(text_at) + std::int64_t(text_length) > texts_size_) {
            log_line(ctx, "JAM base %s: message %u: its text lies outside the text file",
                     header_name_.c_str(), unsigned(k + 1));
            return false;
        }
        std::string subfields(std::size_t(subfield_length), '\0');
        // There is no seek here: the file stands just behind the fixed header read above, where
        // the subfields begin. Moving the position in between would break this.
        if (headers_->read(subfields.data(), subfields.size()) != subfields.size()) {
            log_line(ctx, "JAM base %s: message %u: its subfields cannot be read", header_name_.c_str(),
                     unsigned(k + 1));
            return false;
        }
        JamRead r = jam_read_subfields(subfields);
        if (r.damaged) {
            log_line(ctx, "JAM base %s: message %u: a subfield runs past the header's subfields",
                     header_name_.c_str(), unsigned(k + 1));
            return false;
        }

        // The kludge lines first, then as much text as the message buffer holds.
        std::string text = std::move(r.kludges);
        if (text.size() > kTextMaxChars) text.resize(kTextMaxChars);
        // Kludges take their room first: 200 bytes of them leave kTextMaxChars less 200 for the
        // text, and kludges that fill the buffer leave none.
        const std::size_t room = kTextMaxChars - text.size();
        const std::size_t wanted = std::min<std::size_t>(text_length, room);
        const std::size_t kludges = text.size();
        text.resize(kludges + wanted);
        // The test of wanted comes first because texts_ may be null when there is nothing to read.
        if (wanted > 0 && (!texts_->seek(text_at, SEEK_SET) || texts_->read(text.data() + kludges, wanted) != wanted)) {
            log_line(ctx, "JAM base %s: message %u: its text cannot be read", header_name_.c_str(), unsigned(k + 1));
            return false;
        }
        // The second test reports kludges that filled the buffer, even when the message has no
        // text of its own.
        if (wanted < text_length || kludges == kTextMaxChars)
            log_line(ctx, "JAM base %s: message %u: text cut to %u bytes", header_name_.c_str(),
                     unsigned(k + 1), unsigned(kTextMaxChars));
        // A NUL within the text ends it, as it would end the message in a packet.
        text.resize(std::min(text.size(), text.find('\0')));

        HeaderFields f;
        f.from = std::move(r.from);
        f.to = std::move(r.to);
        f.subject = std::move(r.subject);
        f.date_text = date_text_of(ftn::get_u32(header_, jam::kDateWritten));
        f.orig = r.orig;
        f.dest = r.dest;
        f.attributes = jam_fts_attributes(attribute);
        CurrentMessage& m = ctx.current;
        // Has to come before the lines below: it fills m.subject, which the header's subject is
        // cut from, and clears the kind flags, which are then set from the attribute.
        take_header_fields(m, f);
        m.header.hdr_subject = m.subject.substr(0, kHeaderSubjectMax);
        m.header.kind_flags = jam_kind_flags(attribute);
        m.text = std::move(text);
        // The cast keeps the length whole only as long as kTextMaxChars fits in 16 bits.
        m.header.text_length = static_cast<std::uint16_t>(m.text.size());
        header_at_ = at;
        return true;
    }

    // Creates nothing: a missing file gives nullptr, which the constructor and next allow for.
    static File open_existing(RunContext& ctx, const std::string& name) {
        const std::string found = ctx.fs.resolve_case(name);
        if (!ctx.fs.file_exists(found)) return nullptr;
        return retry_open(ctx, found, "r+b");
    }

    // The close of the header file is checked because the marks were written through it. With
    // headers_ reset, a further call of next comes straight back here and returns false again.
    bool finish(RunContext& ctx) {
        index_.reset();
        texts_.reset();
        if (headers_) {
            if (!headers_->close()) cannot_write(ctx);
            headers_.reset();
        }
        return false;
    }

    // Moves the file position, which is why read_message seeks before it reads a header. The flush
    // is part of the result, so a mark still waiting in a buffer does not count as written.
    bool write_at(std::int64_t offset, const void* buf, std::size_t n) {
        return headers_->seek(offset, SEEK_SET) && headers_->write(buf, n) == n && headers_->flush();
    }

    [[noreturn]] void cannot_write(RunContext& ctx) {
        log_line(ctx, "Unable to write %s", header_name_.c_str());
        end_run(ctx, format_text("Can't write %s", header_name_.c_str()));
    }

    std::string header_name_;
    File headers_, index_, texts_;
    std::int64_t headers_size_ = 0, texts_size_ = 0;
    std::array<std::uint8_t, jam::kBlockSize> block_{};
    bool have_block_ = false;
    bool counted_ = false;
    std::uint32_t active_ = 0;
    std::uint32_t entries_ = 0;
    std::uint32_t position_ = 0;
    std::array<std::uint8_t, jam::kHeaderSize> header_{};
    std::uint32_t header_at_ = 0;
};

}  // namespace

// Making the cursor already opens the base, so the caller must have let go of its own hold on the
// files first.
void export_jam_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    JamCursor cursor(ctx, area);
    export_messages(ctx, area, export_message, cursor);
}

}  // namespace qir
