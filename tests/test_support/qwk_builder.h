#pragma once
// Builds QWK packets for tests: messages.dat block by block (a title block, then each
// message's header block and its text blocks) and control.dat with a conference list.
// Written here from the layout, so a test can also make a header that lies.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ftn_test {

struct QwkMessageSpec {
    std::string date = "03-03-95";  // MM-DD-YY
    std::string time = "09:15";
    std::string to = "All";
    std::string from = "Qwk Sender";
    std::string subject = "Subject";
    std::uint16_t conference = 0;
    // The text, lines ended by '\n' (written as 0xE3); padded with blanks to whole blocks,
    // at least one.
    std::string text = "Hello\n";
    // Written into the block-count field as it is instead of the true count when not empty.
    std::string blocks_field;
};

class QwkBuilder {
public:
    QwkBuilder& add(const QwkMessageSpec& m);
    // Raw bytes after what was added (damage).
    QwkBuilder& raw(const std::string& bytes);
    std::string messages_dat() const { return data_; }

    // The header block of one message.
    static std::string header_block(const QwkMessageSpec& m, std::size_t text_blocks);
    // The text of a message as its blocks hold it.
    static std::string text_blocks(const std::string& text);

private:
    std::string data_ = title_block();
    static std::string title_block();
};

// control.dat: eleven lines about the board (the last the number of conferences less one),
// then a number line and a name line for each conference; CR LF line ends.
std::string control_dat(const std::vector<std::pair<std::uint16_t, std::string>>& conferences);

}  // namespace ftn_test
