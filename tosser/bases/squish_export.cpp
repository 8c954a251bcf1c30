/*
 * Exports a Squish base through a cursor that export_messages drives. The constructor opens the
 * data file and takes the two counters from its header; next() then steps through the index, and
 * read_message() checks one frame and fills ctx.current from it. mark_sent() sets the scanned bit
 * of that message and moves the high-water mark onto it. Messages passed by move the mark in
 * memory only, until the next mark_sent() or finish() writes it. Each overwrite is announced to
 * the journal with the old bytes first, and a failed write ends the run.
 */
#include "tosser/bases/squish_export.h"

#include <array>

#include "common/le_fields.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/bases/squish_format.h"
#include "tosser/core/run_log.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace sq = squish;

// Searching from at + 1 skips the piece's own \x01; from at, the loop would never advance. Empty
// pieces are dropped, and a first piece without \x01 gets one: "A\x01\x01B" becomes
// "\x01A\r\x01B\r".
std::string squish_control_lines(std::string_view control) {
    control = control.substr(0, control.find('\0'));
    std::string out;
    std::size_t at = 0;
    while (at < control.size()) {
        std::size_t end = control.find('\x01', at + 1);
        if (end == std::string_view::npos) end = control.size();
        std::string_view kludge = control.substr(at, end - at);
        if (kludge.front() == '\x01') kludge.remove_prefix(1);
        if (!kludge.empty()) {
            out += '\x01';
            out += kludge;
            out += '\r';
        }
        at = end;
    }
    return out;
}

namespace {

// Four consecutive u16 in the order of FtnAddress's members; for off 148 they lie at 148, 150, 152
// and 154.
ftn::FtnAddress address_at(ftn::Bytes b, std::size_t off) {
    return {ftn::get_u16(b, off), ftn::get_u16(b, off + 2), ftn::get_u16(b, off + 4),
            ftn::get_u16(b, off + 6)};
}

std::string_view as_chars(const std::uint8_t* p, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

// One message is in hand at a time: header_, frame_at_ and number_ describe the one next()
// returned last, and mark_sent() relies on them, so it has to come before the following next().
class SquishCursor : public ExportCursor {
public:
    SquishCursor(RunContext& ctx, const AreaRecord& area)
        : data_name_(area.path + std::string(sq::kDataExtension)),
          index_name_(area.path + std::string(sq::kIndexExtension)) {
        sqd_ = open_existing(ctx, data_name_);
        if (!sqd_) return;
        // The name the file was really opened under, which the journal and the log lines get from
        // here on.
        data_name_ = sqd_->path();
        // Taken once as the bound for every frame check; the export only overwrites bytes in
        // place, so the size stays right.
        data_size_ = sqd_->size();
        if (sqd_->read(base_.data(), base_.size()) == base_.size()) {
            highest_ = ftn::get_u32(base_, sq::kHighestMessage);
            high_water_ = ftn::get_u32(base_, sq::kHighWater);
            on_disk_high_water_ = high_water_;
        } else if (data_size_ > 0) {
            log_line(ctx, "Squish base %s: header cut short, nothing exported", data_name_.c_str());
        }
    }

    // Without a readable header highest_ is 0xFFFFFFFF, and adding 1 wraps to the 0 that stands
    // for no base.
    std::uint32_t shown_count(RunContext&) override { return highest_ + 1; }

    bool next(RunContext& ctx, std::uint32_t& number) override {
        // Equal counters mean nothing new, so the index is not even opened.
        if (!sqd_ || high_water_ == highest_) return finish(ctx);
        if (!sqi_) {
            sqi_ = open_existing(ctx, index_name_);
            if (!sqi_) {
                log_line(ctx, "Squish base %s: its index cannot be opened", data_name_.c_str());
                // With sqd_ gone, finish() has nothing to write and the mark on disk stays as it
                // was.
                sqd_.reset();
                return false;
            }
            index_name_ = sqi_->path();
        }
        // The mark does not move for a message that is returned; mark_sent() does that. With mark
        // 10, highest 13 and message 11 scanned, 11 is passed in memory and 12 is returned.
        while (high_water_ < highest_) {
            const std::uint32_t n = high_water_ + 1;
            if (read_message(ctx, n)) {
                number = n;
                return true;
            }
            // The mark stays below the message whose index record is missing, whereas a damaged
            // frame is passed for good.
            if (stopped_) break;
            high_water_ = n;
        }
        return finish(ctx);
    }

    void mark_sent(RunContext& ctx) override {
        // For a frame at 256 this is 256 + 28 + 0 = 284.
        const std::int64_t attr_at = std::int64_t(frame_at_) + sq::kFrameHeaderSize + sq::kAttributes;
        std::array<std::uint8_t, 4> attr{};
        // header_ still holds the attributes as read from the file, which are the old bytes the
        // journal needs.
        std::copy_n(header_.begin() + sq::kFrameHeaderSize + sq::kAttributes, attr.size(), attr.begin());
        ctx.journal.will_overwrite(ctx, data_name_, attr_at, as_chars(attr.data(), attr.size()));
        ftn::put_u32(attr, 0, ftn::get_u32(attr, 0) | sq::kAttrScanned);
        if (!write_at(attr_at, attr.data(), attr.size())) cannot_write(ctx);
        high_water_ = number_;
        write_high_water(ctx);
    }

private:
    // Reads message n (its index record, frame and text) into the message in hand; false
    // when it is scanned or damaged (logged), or when the index ends (stopped_).
    bool read_message(RunContext& ctx, std::uint32_t n) {
        std::array<std::uint8_t, sq::kIndexRecordSize> record{};
        // Records are numbered from 0 and messages from 1, so message 3 is at offset 24.
        if (!sqi_->seek(std::int64_t(n - 1) * sq::kIndexRecordSize, SEEK_SET) ||
            sqi_->read(record.data(), record.size()) != record.size()) {
            log_line(ctx, "Squish base %s: the index ends before message %u", data_name_.c_str(), unsigned(n));
            stopped_ = true;
            return false;
        }
        const std::uint32_t frame_at = ftn::get_u32(record, sq::kIndexFrame);
        // An offset below 256 would point into the base header. The sum is made in 64 bits, as a
        // 32-bit one could wrap for an offset near 4 GB and pass the size test.
        if (frame_at < sq::kBaseHeaderSize ||
            std::int64_t(frame_at) + std::int64_t(header_.size()) > data_size_ ||
            !sqd_->seek(frame_at, SEEK_SET) || sqd_->read(header_.data(), header_.size()) != header_.size() ||
            ftn::get_u32(header_, sq::kFrameId) != sq::kFrameIdValue) {
            log_line(ctx, "Squish base %s: message %u: no frame at offset %lu", data_name_.c_str(),
                     unsigned(n), (unsigned long)frame_at);
            return false;
        }
        const ftn::Bytes msg = ftn::Bytes(header_).subspan(sq::kFrameHeaderSize);
        const std::uint32_t attributes = ftn::get_u32(msg, sq::kAttributes);
        if (attributes & sq::kAttrScanned) return false;

        const std::uint32_t message_length = ftn::get_u32(header_, sq::kMessageLength);
        std::uint32_t control_length = ftn::get_u32(header_, sq::kControlLength);
        if (control_length == 0xFFFFFFFFu) control_length = 0;
        const std::int64_t body_at = std::int64_t(frame_at) + std::int64_t(header_.size());
        // The first test must come first: the later ones subtract the 238 header bytes from an
        // unsigned length, which would wrap for anything shorter.
        if (message_length < sq::kMessageHeaderSize ||
            message_length > ftn::get_u32(header_, sq::kFrameLength) ||
            body_at + std::int64_t(message_length - sq::kMessageHeaderSize) > data_size_ ||
            control_length > message_length - sq::kMessageHeaderSize ||
            control_length > kTextMaxChars) {
            log_line(ctx, "Squish base %s: message %u: its lengths do not fit its frame",
                     data_name_.c_str(), unsigned(n));
            return false;
        }
        // Never more than the control information (itself no longer than a message buffer)
        // and a full message buffer of text.
        const std::uint32_t body_length = message_length - sq::kMessageHeaderSize;
        // A message_length of 300 leaves a body of 62 bytes; with 20 of control information, 42
        // are text.
        const std::size_t wanted = std::min<std::size_t>(body_length, control_length + kTextMaxChars);
        std::string body(wanted, '\0');
        if (!sqd_->seek(body_at, SEEK_SET) || sqd_->read(body.data(), body.size()) != body.size()) {
            log_line(ctx, "Squish base %s: message %u: its text cannot be read", data_name_.c_str(), unsigned(n));
            return false;
        }
        CurrentMessage& m = ctx.current;
        std::string_view text = std::string_view(body).substr(control_length);
        text = text.substr(0, text.find('\0'));
        std::string whole = squish_control_lines(std::string_view(body).substr(0, control_length));
        whole += text;
        // Turning kludges into lines adds a CR to each, so the whole can pass the limit even when
        // the body was read in full. The second test finds text cut by the read itself: bytes were
        // left unread and no NUL ended the text before them.
        if (whole.size() > kTextMaxChars || (wanted < body_length && text.size() == wanted - control_length)) {
            whole.resize(std::min(whole.size(), kTextMaxChars));
            log_line(ctx, "Squish base %s: message %u: text cut to %u bytes", data_name_.c_str(),
                     unsigned(n), unsigned(kTextMaxChars));
        }
        // Whatever run of line ends another program left at the end becomes the one CR
        // that ends the last line, as the text was imported.
        const std::size_t kept = whole.find_last_not_of("\r\n");
        // "Hi\r\n\r\n" has kept = 1 and becomes "Hi\r"; "Hi" without a line end stays as it is.
        if (kept == std::string::npos) whole.clear();
        else if (kept + 1 < whole.size()) {
            whole.resize(kept + 2);
            whole.back() = '\r';
        }

        HeaderFields f;
        f.from = ftn::get_fixed(msg, sq::kFrom, sq::kFromWidth);
        f.to = ftn::get_fixed(msg, sq::kTo, sq::kToWidth);
        f.subject = ftn::get_fixed(msg, sq::kSubject, sq::kSubjectWidth);
        f.date_text = ftn::get_fixed(msg, sq::kDateText, sq::kDateTextWidth);
        f.orig = address_at(msg, sq::kOrigAddress);
        f.dest = address_at(msg, sq::kDestAddress);
        f.attributes = std::uint16_t(attributes & 0xFFFF);
        take_header_fields(m, f);
        m.text = std::move(whole);
        m.header.text_length = static_cast<std::uint16_t>(m.text.size());
        // Set only once the message is complete, so mark_sent() never gets the offset of a
        // rejected frame.
        frame_at_ = frame_at;
        number_ = n;
        return true;
    }

    // "r+b" would make a missing file; a missing base or index is left missing, as there
    // is nothing in it to send.
    static File open_existing(RunContext& ctx, const std::string& name) {
        if (!ctx.fs.file_exists(name)) return nullptr;
        return retry_open(ctx, name, "r+b");
    }

    // The mark as it stands in memory, on the disk; the journal keeps what it was.
    void write_high_water(RunContext& ctx) {
        if (on_disk_high_water_ == high_water_) return;
        std::array<std::uint8_t, 4> old{};
        // base_ mirrors the header on disk, so its bytes are the old value until put_u32 changes
        // them below.
        std::copy_n(base_.begin() + sq::kHighWater, old.size(), old.begin());
        ctx.journal.will_overwrite(ctx, data_name_, sq::kHighWater, as_chars(old.data(), old.size()));
        ftn::put_u32(base_, sq::kHighWater, high_water_);
        if (!write_at(sq::kHighWater, base_.data() + sq::kHighWater, 4)) cannot_write(ctx);
        on_disk_high_water_ = high_water_;
    }

    // After the last message: the mark over what was passed by, and both files closed.
    bool finish(RunContext& ctx) {
        if (sqd_) {
            write_high_water(ctx);
            sqi_.reset();
            // Closing can still fail to write buffered data, so its result counts like that of a
            // write.
            if (!sqd_->close()) cannot_write(ctx);
            sqd_.reset();
        }
        return false;
    }

    // The flush is part of the result, so that an error showing up only there is not missed.
    bool write_at(std::int64_t offset, const void* buf, std::size_t n) {
        return sqd_->seek(offset, SEEK_SET) && sqd_->write(buf, n) == n && sqd_->flush();
    }

    [[noreturn]] void cannot_write(RunContext& ctx) {
        log_line(ctx, "Unable to write %s", data_name_.c_str());
        end_run(ctx, format_text("Can't write %s", data_name_.c_str()));
    }

    std::string data_name_;
    std::string index_name_;
    File sqd_;
    File sqi_;
    std::int64_t data_size_ = 0;
    std::array<std::uint8_t, sq::kBaseHeaderSize> base_{};
    // A header that cannot be read counts as both at the top, so nothing is exported.
    std::uint32_t highest_ = 0xFFFFFFFFu;
    std::uint32_t high_water_ = 0xFFFFFFFFu;
    std::uint32_t on_disk_high_water_ = 0xFFFFFFFFu;
    std::array<std::uint8_t, sq::kFrameAndMessageHeader> header_{};
    std::uint32_t frame_at_ = 0;
    std::uint32_t number_ = 0;
    // Set when the index ends too early; next() then gives up instead of trying the remaining
    // numbers.
    bool stopped_ = false;
};

}  // namespace

void export_squish_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    SquishCursor cursor(ctx, area);
    export_messages(ctx, area, export_message, cursor);
}

}  // namespace qir
