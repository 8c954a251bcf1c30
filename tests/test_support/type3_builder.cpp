/*
 * Assembles a packet as bytes in memory. The header is fixed at construction, add and add_raw
 * append to the body and return the builder for chaining, and bytes joins the two without changing
 * either, so it can be called between additions.
 */
#include "tests/test_support/type3_builder.h"

namespace ftn_test {

Type3Builder::Type3Builder(std::string origin, std::string destination, std::string password,
                           std::vector<std::string> further) {
    // The last item is empty on purpose: it becomes the reserved line, a lone CR before the
    // further lines.
    for (const std::string& line : {std::string("3ASCII"), origin, destination,
                                    std::string("Peer Tosser 1.0"), password, std::string()})
        header_ += line + '\r';
    for (const std::string& line : further) header_ += line + '\r';
    header_ += '\r';
}

std::string Type3Builder::header_bytes() const { return header_; }

std::string Type3Builder::message(const Type3MessageSpec& m) {
    std::string out;
    for (const std::string* item : {&m.origin, &m.destination, &m.subject, &m.date, &m.area,
                                    &m.msgid, &m.reply})
        out += *item + '\r';
    for (const std::string& k : m.kludges) out += k + '\r';
    out += '\r';
    out += m.body;
    // This appends one NUL character; a "\0" literal would append nothing.
    out += '\0';
    return out;
}

Type3Builder& Type3Builder::add(const Type3MessageSpec& m) {
    body_ += message(m);
    return *this;
}

Type3Builder& Type3Builder::add_raw(const std::string& bytes) {
    body_ += bytes;
    return *this;
}

std::string Type3Builder::bytes(bool close) const {
    return header_ + body_ + (close ? std::string(1, '\0') : std::string());
}

}  // namespace ftn_test
