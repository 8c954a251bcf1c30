// The TAVISHEN.BIN record layout, the table reader's handling of damaged files, and
// signature matching.
#include <gtest/gtest.h>

#include <vector>

#include "platform/shared_file.h"
#include "tests/test_support/scratch_dir.h"
#include "unpacker/archiver_format.h"
#include "unpacker/archiver_table.h"
#include "unpacker/signature_match.h"

namespace {
using unpacker::ArchiverRecord;
namespace af = unpacker::archiver_format;

// Bends single fields or bytes of one valid ZIP record to show how the reader answers. Records are
// turned into bytes and parsed back in memory, alone or joined into a table; damage has to come
// out as cut strings, zero fields or entries in the table's problem list. Signature matching works
// on an open file handle, so those tests write a real file into a scratch directory first, with a
// list of cases supplying its bytes, the signature and the offset.
ArchiverRecord zip_record() {
    ArchiverRecord r;
    r.name = "ZIP";
    r.first_command = "ARC -a %A";
    r.extract_command = "UNARC -x %A %F";
    r.signature = {80, 75, 3, 4};
    r.signature_length = 4;
    r.signature_offset = 0;
    return r;
}

TEST(ArchiverFormat, RecordIsWrittenAtItsOffsets) {
    ArchiverRecord r = zip_record();
    r.signature_offset = -22;
    auto b = unpacker::serialize_archiver_record(r);
    // The parts add up to the size: two strings of 256, ten signature bytes at 512, their length
    // at 522, a four-byte offset at 523 and a 16-byte name at 527 make 543. Each string begins
    // with its length byte, so its text starts one further on.
    ASSERT_EQ(b.size(), 543u);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 10), "ARC -a %A");
    EXPECT_EQ(b[256], 14);
    EXPECT_EQ(std::string(b.begin() + 257, b.begin() + 271), "UNARC -x %A %F");
    EXPECT_EQ(std::vector<int>(b.begin() + 512, b.begin() + 516), (std::vector<int>{80, 75, 3, 4}));
    EXPECT_EQ(b[522], 4);
    // -22 is 0xFFFFFFEA as a 32-bit two's complement number, stored low byte first.
    EXPECT_EQ(std::vector<int>(b.begin() + 523, b.begin() + 527), (std::vector<int>{0xEA, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(b[527], 3);
    EXPECT_EQ(std::string(b.begin() + 528, b.begin() + 531), "ZIP");
    // Unused bytes are zero, so the file is the same for the same input.
    EXPECT_EQ(b[531], 0);
    EXPECT_EQ(b[271], 0);
}

TEST(ArchiverFormat, RecordReadsBackAsWritten) {
    ArchiverRecord r = zip_record();
    r.signature_offset = -22;
    auto b = unpacker::serialize_archiver_record(r);
    ArchiverRecord back = unpacker::parse_archiver_record(b);
    EXPECT_EQ(back.name, "ZIP");
    EXPECT_EQ(back.first_command, "ARC -a %A");
    EXPECT_EQ(back.extract_command, "UNARC -x %A %F");
    EXPECT_EQ(back.signature, r.signature);
    EXPECT_EQ(back.signature_length, 4);
    EXPECT_EQ(back.signature_offset, -22);
}

TEST(ArchiverFormat, NameLengthByteLargerThanItsFieldIsCut) {
    auto b = unpacker::serialize_archiver_record(zip_record());
    // Only 15 bytes, 528 to 542, follow the name's length byte at 527. Going by the 200 would read
    // past the end of the record.
    b[af::kName] = 200;
    for (std::size_t i = af::kName + 1; i < b.size(); ++i) b[i] = 'N';
    EXPECT_EQ(unpacker::parse_archiver_record(b).name, std::string(15, 'N'));
}

TEST(ArchiverFormat, ShortBufferReadsAsZeros) {
    auto b = unpacker::serialize_archiver_record(zip_record());
    // The view holds bytes 0 to 269. The length byte at 256 still says 14, but the text from 257
    // has only 13 bytes left, and the string is cut there, not padded with a NUL.
    ArchiverRecord r = unpacker::parse_archiver_record(ftn::Bytes(b.data(), 270));
    EXPECT_EQ(r.extract_command, "UNARC -x %A %");  // the 13 characters that are there
    EXPECT_EQ(r.signature_length, 0);
    EXPECT_FALSE(r.signature_usable());
}

// A table is the records end to end, with no header or count.
std::vector<std::uint8_t> table_of(const std::vector<ArchiverRecord>& records) {
    std::vector<std::uint8_t> out;
    for (const auto& r : records) {
        auto b = unpacker::serialize_archiver_record(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(ArchiverTable, TruncatedFileKeepsTheWholeRecords) {
    auto bytes = table_of({zip_record(), zip_record()});
    // This leaves one whole record and 100 bytes of the second, which give no record, only a
    // problem telling their number.
    bytes.resize(543 + 100);
    auto table = unpacker::parse_archiver_table(bytes);
    ASSERT_EQ(table.records.size(), 1u);
    EXPECT_EQ(table.records[0].name, "ZIP");
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_NE(table.problems[0].find("100 bytes"), std::string::npos);
}

TEST(ArchiverTable, UnusableSignatureLengthsAreToldAndKeepTheNumbering) {
    // Both lengths lie just outside 1 to 10, the room in the signature field. The bad records stay
    // in the list, since dropping them would move the third one up; the messages count from 1.
    ArchiverRecord none = zip_record(), eleven = zip_record();
    none.signature_length = 0;
    eleven.signature_length = 11;
    auto table = unpacker::parse_archiver_table(table_of({none, eleven, zip_record()}));
    ASSERT_EQ(table.records.size(), 3u);
    ASSERT_EQ(table.problems.size(), 2u);
    EXPECT_NE(table.problems[0].find("record 1"), std::string::npos);
    EXPECT_NE(table.problems[1].find("record 2 has signature length 11"), std::string::npos);
    EXPECT_TRUE(table.records[2].signature_usable());
}

TEST(ArchiverTable, EmptyFileIsAnEmptyTable) {
    auto table = unpacker::parse_archiver_table({});
    EXPECT_TRUE(table.records.empty());
    EXPECT_TRUE(table.problems.empty());
}

struct SignatureCase {
    const char* what;
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> signature;
    std::int32_t offset;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SignatureCase.
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.what; }

class SignatureMatch : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureMatch, ComparesTheBytesAtTheOffset) {
    const SignatureCase& c = GetParam();
    ftn_test::ScratchDir dir;
    dir.write("archive", std::string(c.file.begin(), c.file.end()));
    ArchiverRecord r;
    std::copy(c.signature.begin(), c.signature.end(), r.signature.begin());
    r.signature_length = std::uint8_t(c.signature.size());
    r.signature_offset = c.offset;
    auto f = platform::share_open(dir / "archive", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(unpacker::signature_matches(r, *f), c.matches) << c.what;
}

// 100 - 22 = 78, so an offset of -22 lands on the signature, while +22 meets zeros.
std::vector<std::uint8_t> zip_end_of_central_directory() {
    std::vector<std::uint8_t> f(100, 0);
    f[78] = 80, f[79] = 75, f[80] = 5, f[81] = 6;  // 22 bytes before the end
    return f;
}

// In a four-byte file -4 is byte 0 and still matches, while -5 falls before the start. In {1, 2,
// 3}, two bytes at offset 1 end on the last byte, but at offset 2 one is missing. 0x7FFFFFFF is
// the largest 32-bit offset, where adding the length in 32 bits would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureMatch,
    ::testing::Values(
        SignatureCase{"at the start", {80, 75, 3, 4, 9}, {80, 75, 3, 4}, 0, true},
        SignatureCase{"a differing byte", {80, 75, 3, 5, 9}, {80, 75, 3, 4}, 0, false},
        SignatureCase{"inside the file", {0, 0, 45, 108, 104, 53}, {45, 108, 104}, 2, true},
        SignatureCase{"22 bytes before the end", zip_end_of_central_directory(), {80, 75, 5, 6}, -22, true},
        SignatureCase{"the negative offset is not the positive one", zip_end_of_central_directory(),
                      {80, 75, 5, 6}, 22, false},
        SignatureCase{"file shorter than the signature", {80, 75}, {80, 75, 3, 4}, 0, false},
        SignatureCase{"empty file", {}, {80}, 0, false},
        SignatureCase{"signature runs past the end", {1, 2, 3}, {3, 4}, 2, false},
        SignatureCase{"signature ends right at the end", {1, 2, 3}, {2, 3}, 1, true},
        SignatureCase{"negative offset before the start", {80, 75, 3, 4}, {80, 75}, -5, false},
        SignatureCase{"negative offset of the whole file", {80, 75, 3, 4}, {80, 75}, -4, true},
        SignatureCase{"offset far past the end", {80}, {80}, 0x7FFFFFFF, false},
        SignatureCase{"ten bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, true}));

TEST(SignatureMatch, UnusableLengthsNeverMatch) {
    ftn_test::ScratchDir dir;
    // 600 bytes are more than the largest length tried, 255, so a refusal cannot come from the
    // file being too short.
    dir.write("archive", std::string(600, '\0'));
    auto f = platform::share_open(dir / "archive", "rb");
    ASSERT_TRUE(f);
    ArchiverRecord r;  // all-zero signature bytes would match a length of 0 or 11 of zeros
    for (std::uint8_t length : {0, 11, 255}) {
        r.signature_length = length;
        EXPECT_FALSE(unpacker::signature_matches(r, *f)) << int(length);
    }
}

}  // namespace
