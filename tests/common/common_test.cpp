#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/crc32.h"
#include "common/ftn_address.h"
#include "common/le_fields.h"
#include "common/news_batch_format.h"
#include "common/stored_message_format.h"
#include "common/type3_format.h"

namespace ftn {
namespace {

TEST(Crc32, StartsFromAllOnesWithoutFinalInversion) {
    EXPECT_EQ(crc32("abc"), 0xCADBBE3Du);
    EXPECT_EQ(crc32("2:250/1"), 0x83338E83u);
    EXPECT_EQ(crc32(""), 0xFFFFFFFFu);
    // Feeding in pieces gives the same value as one call.
    EXPECT_EQ(crc32_update(crc32("ab"), "c", 1), crc32("abc"));
}

TEST(FtnAddress, FormatsAllFourParts) {
    EXPECT_EQ(format_address({2, 250, 1, 0}), "2:250/1.0");
    EXPECT_EQ(format_address({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
}

TEST(LeFields, NumbersAreLittleEndianAndBoundedByTheBuffer) {
    std::uint8_t b[6] = {};
    put_u16(b, 0, 0x1234);
    put_u32(b, 2, 0xA1B2C3D4);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    EXPECT_EQ(b[2], 0xD4);
    EXPECT_EQ(b[5], 0xA1);
    EXPECT_EQ(get_u16(b, 0), 0x1234);
    EXPECT_EQ(get_u32(b, 2), 0xA1B2C3D4u);
    // Past the end: zeros on read, nothing written.
    EXPECT_EQ(get_u32(b, 4), 0x0000A1B2u);
    put_u32(b, 5, 0xFFFFFFFF);
    EXPECT_EQ(b[5], 0xFF);
    EXPECT_EQ(get_u16(b, 100), 0);
}

TEST(LeFields, FixedFieldsTerminateAndCut) {
    std::uint8_t b[8];
    std::fill(std::begin(b), std::end(b), 0xAA);
    put_fixed(b, 0, 4, "abcdef");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "abc");
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(b[4], 0xAA);  // the next field is untouched
    EXPECT_EQ(get_fixed(b, 0, 4), "abc");
    // A field without its NUL ends at the field's end, not in the next field.
    std::uint8_t full[6] = {'w', 'x', 'y', 'z', 'Q', 0};
    EXPECT_EQ(get_fixed(full, 0, 4), "wxyz");
    put_padded(b, 0, 4, "ab", ' ');
    EXPECT_EQ(get_fixed(b, 0, 4), "ab  ");
}

TEST(LeFields, PascalStringsClampTheirLengthByte) {
    std::uint8_t b[6] = {};
    put_pascal(b, 0, 5, "hello world");
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(get_pascal(b, 0, 5), "hello");
    b[0] = 200;  // damaged length byte
    EXPECT_EQ(get_pascal(b, 0, 5), "hello");
}

TEST(StoredMessage, HeaderFieldsSitAtTheirOffsets) {
    StoredMessageHeader h;
    h.from = "Sysop";
    h.to = "All";
    h.subject = "Hi";
    h.date = "01 Jan 94  00:00:00";
    h.dest_node = 1;
    h.orig_node = 2;
    h.orig_net = 250;
    h.dest_net = 251;
    h.dest_zone = 2;
    h.orig_zone = 3;
    h.dest_point = 4;
    h.orig_point = 5;
    h.attributes = stored_msg::kAttrSent | stored_msg::kAttrLocal;
    auto bytes = serialize_stored_header(h);
    ASSERT_EQ(bytes.size(), 190u);
    EXPECT_EQ(bytes[0], 'S');
    EXPECT_EQ(bytes[36], 'A');
    EXPECT_EQ(bytes[72], 'H');
    EXPECT_EQ(bytes[144], '0');
    EXPECT_EQ(get_u16(bytes, 166), 1);
    EXPECT_EQ(get_u16(bytes, 172), 250);
    EXPECT_EQ(get_u16(bytes, 176), 2);
    EXPECT_EQ(get_u16(bytes, 182), 5);
    EXPECT_EQ(get_u16(bytes, 186), 0x0108);
    auto back = parse_stored_header(bytes);
    EXPECT_EQ(back.date, h.date);
    EXPECT_EQ(back.orig_zone, 3);
    EXPECT_EQ(back.attributes, h.attributes);
}

// The writer makes the date line by its format, the reader cuts it up by the offsets: the
// two must agree on where every field sits.
TEST(Type3Format, DateLineFieldsSitWhereTheFormatPutsThem) {
    char line[32];
    std::snprintf(line, sizeof line, type3::kDateLineFormat, 19u, "95", 3u, "28", "09", "15", "42");
    const std::string_view s = line;
    ASSERT_EQ(s.size(), type3::kDateLineLength);
    EXPECT_EQ(s.substr(type3::kDateCentury, type3::kDateYear), "19");
    const struct {
        std::size_t at;
        std::string_view field;
    } fields[] = {{type3::kDateYear, "95"},  {type3::kDateMonth, "03"},  {type3::kDateDay, "28"},
                  {type3::kDateHour, "09"},  {type3::kDateMinute, "15"}, {type3::kDateSecond, "42"}};
    for (const auto& f : fields) EXPECT_EQ(s.substr(f.at, 2), f.field) << "at " << f.at;
}

// The separator line the writer makes must be one the reader takes for a separator.
TEST(NewsBatchFormat, SeparatorLineIsTheSeparatorABlankTheLengthAndTheLineEnd) {
    char line[32];
    std::snprintf(line, sizeof line, news::kSeparatorFormat, 1234ul);
    EXPECT_EQ(std::string(line), std::string(news::kSeparator) + " 1234" + news::kLineEnd);
}

}  // namespace
}  // namespace ftn
