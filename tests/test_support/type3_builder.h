#pragma once
// Builds Type 3 ASCII packets line by line for tests, from the format's description rather
// than from the suite's writer, so that reader tests do not share the writer's mistakes.
#include <string>
#include <vector>

namespace ftn_test {

// One message; every item is written as given, then its CR.
struct Type3MessageSpec {
    std::string origin = "Sender@fidonet#2:250/2.0";
    std::string destination = "All@fidonet#2:250/1.0";
    std::string subject = "Subject";
    std::string date = "19940101000000";
    std::string area;  // empty: netmail
    std::string msgid;
    std::string reply;
    std::vector<std::string> kludges;  // without their leading 0x01
    std::string body;                  // then its NUL
};

class Type3Builder {
public:
    // The header lines: origin and destination "domain#address", the password line, and
    // the further lines after the reserved one.
    explicit Type3Builder(std::string origin = "fidonet#2:250/2.0",
                          std::string destination = "fidonet#2:250/1.0", std::string password = "",
                          std::vector<std::string> further = {"FOROK  "});

    // The header lines, through the empty line that ends them.
    std::string header_bytes() const;
    // One message, through the NUL that ends its body.
    static std::string message(const Type3MessageSpec& m);

    Type3Builder& add(const Type3MessageSpec& m);
    Type3Builder& add_raw(const std::string& bytes);
    // The packet: header lines, messages, and the closing NUL unless `close` is false.
    std::string bytes(bool close = true) const;

private:
    std::string header_;
    std::string body_;
};

}  // namespace ftn_test
