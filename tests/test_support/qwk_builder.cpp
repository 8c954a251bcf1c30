/*
 * Builds messages.dat by appending whole blocks to a string that starts with the title block, and
 * control.dat as CR LF lines. Adding a message lays out its text first, because the header block
 * must state how many blocks the text fills. Raw bytes go in unpadded, so they can move later
 * messages off the block grid.
 */
#include "tests/test_support/qwk_builder.h"

#include <algorithm>
#include <cstdio>

#include "common/qwk_format.h"

namespace ftn_test {

namespace qwk = ftn::qwk;

namespace {

// A blank-padded field, cut to its width.
void put_field(std::string& block, std::size_t at, std::size_t width, const std::string& s) {
    // Padding before cutting serves any length: at width 5, "42" gains three blanks and "1234567"
    // becomes "12345". The block keeps its size.
    block.replace(at, width, (s + std::string(width, ' ')).substr(0, width));
}

}  // namespace

std::string QwkBuilder::title_block() {
    std::string b(qwk::kBlockSize, ' ');
    put_field(b, 0, qwk::kBlockSize, "Produced by the test suite");
    return b;
}

std::string QwkBuilder::text_blocks(const std::string& text) {
    std::string t = text;
    std::replace(t.begin(), t.end(), '\n', char(qwk::kLineEnd));
    // Rounds up to whole blocks: with 128-byte blocks, 128 bytes need one and 129 need two. Empty
    // text still gets one block of padding.
    const std::size_t blocks = std::max<std::size_t>(1, (t.size() + qwk::kBlockSize - 1) / qwk::kBlockSize);
    t.resize(blocks * qwk::kBlockSize, qwk::kPadding);
    return t;
}

std::string QwkBuilder::header_block(const QwkMessageSpec& m, std::size_t text_blocks) {
    std::string b(qwk::kBlockSize, ' ');
    b[qwk::kStatus] = ' ';
    put_field(b, qwk::kNumber, qwk::kNumberWidth, "1");
    put_field(b, qwk::kDate, qwk::kDateWidth, m.date);
    put_field(b, qwk::kTime, qwk::kTimeWidth, m.time);
    put_field(b, qwk::kTo, qwk::kNameWidth, m.to);
    put_field(b, qwk::kFrom, qwk::kNameWidth, m.from);
    put_field(b, qwk::kSubject, qwk::kSubjectWidth, m.subject);
    // The count includes the header block itself, so a message with one text block says 2.
    put_field(b, qwk::kBlocks, qwk::kBlocksWidth,
              m.blocks_field.empty() ? std::to_string(text_blocks + 1) : m.blocks_field);
    b[qwk::kActive] = char(0xE1);
    // Low byte first: conference 300 is stored as 0x2C, 0x01.
    b[qwk::kConference] = char(m.conference & 0xFF);
    b[qwk::kConference + 1] = char(m.conference >> 8);
    return b;
}

QwkBuilder& QwkBuilder::add(const QwkMessageSpec& m) {
    const std::string text = text_blocks(m.text);
    data_ += header_block(m, text.size() / qwk::kBlockSize) + text;
    return *this;
}

QwkBuilder& QwkBuilder::raw(const std::string& bytes) {
    data_ += bytes;
    return *this;
}

std::string control_dat(const std::vector<std::pair<std::uint16_t, std::string>>& conferences) {
    // The cast to int comes before the subtraction, so an empty list gives -1 instead of a wrapped
    // unsigned value; three conferences give 2.
    std::string out = "Test Board\r\nTest Town\r\n555-1234\r\nTest Sysop\r\n00001,TEST\r\n"
                      "03-03-1995,09:15:42\r\nQWK USER\r\n\r\n0\r\n0\r\n" +
                      std::to_string(int(conferences.size()) - 1) + "\r\n";
    for (const auto& [number, name] : conferences) out += std::to_string(number) + "\r\n" + name + "\r\n";
    return out;
}

}  // namespace ftn_test
