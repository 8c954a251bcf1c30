// The configurator: formatted reading of the five-line blocks and the records it writes.
#include <gtest/gtest.h>

#include "tests/test_support/scratch_dir.h"
#include "unpacker/archiver_table.h"
#include "unpacker/formatted_text_reader.h"
#include "unpacker/tavconf.h"

namespace {
using unpacker::FormattedTextReader;
using unpacker::NumberRead;

// Follows configuration text from single numbers and lines up to the binary table made from it.
// FormattedTextReader is tried alone first, since the block format rests on how it crosses line
// ends, cuts long lines and tells a bad number from one too large. The Tavconf tests then write a
// text file, call run_tavconf in a scratch directory and parse the resulting table back into
// records. A block gives a name, two commands, an offset and the signature bytes, in that order,
// and becomes one record of fixed size.
TEST(FormattedTextReader, NumbersSkipBlanksAndLineEnds) {
    FormattedTextReader in(" \t 12\n\n  -7 +3\r\n");
    std::int64_t v = 0;
    ASSERT_EQ(in.read_number(v), NumberRead::ok);
    EXPECT_EQ(v, 12);
    ASSERT_EQ(in.read_number(v), NumberRead::ok);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(in.line(), 3u);
    // The +3 is still ahead on this line. The check must not use it up, as the next read expects
    // it.
    EXPECT_FALSE(in.seek_end_of_line());
    ASSERT_EQ(in.read_number(v), NumberRead::ok);
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(in.seek_end_of_line());
    EXPECT_EQ(in.read_number(v), NumberRead::end_of_text);
}

TEST(FormattedTextReader, WordsThatAreNotNumbers) {
    // The whole word has to be a decimal integer; 12abc is refused rather than read as 12, and
    // hexadecimal forms are not known.
    for (const char* text : {"abc", "12abc", "-", "+", "1-2", "0x10", "$FF", "1.5"}) {
        FormattedTextReader in(text);
        std::int64_t v = 0;
        EXPECT_EQ(in.read_number(v), NumberRead::not_a_number) << text;
    }
    // Well-formed digits that do not fit 64 bits get a result of their own, so a caller can tell a
    // range error from a word that is no number.
    FormattedTextReader huge("123456789012345678901234567890");
    std::int64_t v = 0;
    EXPECT_EQ(huge.read_number(v), NumberRead::too_large);
}

TEST(FormattedTextReader, LinesAreCutAndTheRestSkipped) {
    FormattedTextReader in("abcdefghij\r\nsecond\nlast");
    // The limit cuts only what is returned. The remaining efghij and its line end are skipped too,
    // or the next read would start in the middle of this line.
    EXPECT_EQ(in.read_line(4), "abcd");
    EXPECT_EQ(in.read_line(255), "second");
    EXPECT_EQ(in.read_line(255), "last");
    EXPECT_TRUE(in.only_blank_left());
    EXPECT_EQ(in.read_line(255), "");
}

TEST(FormattedTextReader, ControlZEndsTheText) {
    FormattedTextReader in("ZIP\n\x1A" "garbage\n");
    EXPECT_EQ(in.read_line(15), "ZIP");
    EXPECT_TRUE(in.only_blank_left());
}

// Runs tavconf in a scratch directory as the current one.
class Tavconf : public ::testing::Test {
protected:
    Tavconf() : here_(dir_.path()) {}

    // Without arguments run_tavconf reads TAVISHEN.Cfg from the current directory. out_ and err_
    // hold the text of the latest call alone.
    int run(const std::vector<std::string>& args = {}) {
        ftn_test::CapturedStream out, err;
        int code = unpacker::run_tavconf(args, {out.stream(), err.stream()});
        out_ = out.text();
        err_ = err.text();
        return code;
    }
    unpacker::ArchiverTable table() {
        std::string bytes = dir_.read("tavishen.bin");
        return unpacker::parse_archiver_table(
            ftn::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    // Has to be declared before here_, which is initialised from its path: members are constructed
    // in order of declaration.
    ftn_test::ScratchDir dir_;
    ftn_test::CurrentDirectory here_;
    std::string out_, err_;
};

TEST_F(Tavconf, BlockBecomesARecord) {
    dir_.write("TAVISHEN.Cfg", "ZIP\r\nARC -a %A\r\nUNARC -x %A %F\r\n0\r\n80 75 3 4\r\n");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(out_, "Archiver ZIP configed.\n");
    EXPECT_EQ(dir_.read("tavishen.bin").size(), 543u);
    auto t = table();
    ASSERT_EQ(t.records.size(), 1u);
    const auto& r = t.records[0];
    EXPECT_EQ(r.name, "ZIP");
    EXPECT_EQ(r.first_command, "ARC -a %A");
    EXPECT_EQ(r.extract_command, "UNARC -x %A %F");
    EXPECT_EQ(r.signature_offset, 0);
    EXPECT_EQ(r.signature_length, 4);
    EXPECT_EQ(std::vector<int>(r.signature.begin(), r.signature.begin() + 4), (std::vector<int>{80, 75, 3, 4}));
}

TEST_F(Tavconf, FieldsAreCutAndValuesBounded) {
    std::string long_command(300, 'c');
    // The first block goes past each limit: 20 letters are cut to 15, 300 characters to 255 and
    // eleven signature bytes to ten. Text after the offset -22 is ignored.
    dir_.write("arc.txt",
               "ABCDEFGHIJKLMNOPQRST\n" + long_command + "\nx %A %F\n  -22  trailing words\n"
               "1 2 3 4 5 6 7 8 9 10 11\n"
               "ARJ\n\nARJ e %A %F\n\n   \n0\n96 234   \n");
    ASSERT_EQ(run({"arc.txt"}), 0) << err_;
    EXPECT_EQ(out_, "Archiver ABCDEFGHIJKLMNO configed.\nArchiver ARJ configed.\n");
    auto t = table();
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(t.records[0].first_command, std::string(255, 'c'));
    EXPECT_EQ(t.records[0].signature_offset, -22);
    EXPECT_EQ(t.records[0].signature_length, 10);
    EXPECT_EQ(t.records[0].signature[9], 10);
    // A blank line 4 takes its number from the next lines that hold one; trailing blanks
    // on line 5 do not ask for another value.
    EXPECT_EQ(t.records[1].first_command, "");
    EXPECT_EQ(t.records[1].signature_offset, 0);
    EXPECT_EQ(t.records[1].signature_length, 2);
    EXPECT_EQ(t.records[1].signature[1], 234);
}

TEST_F(Tavconf, EmptyLineFiveTakesItsValueFromTheNextLine) {
    // The first signature byte is searched for across line ends, so the empty line is passed over
    // and 7 is found; 8 follows on the same line.
    dir_.write("TAVISHEN.Cfg", "A\n\nx %A %F\n0\n\n7 8\n");
    ASSERT_EQ(run(), 0) << err_;
    auto t = table();
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0].signature_length, 2);
    EXPECT_EQ(t.records[0].signature[0], 7);
}

TEST_F(Tavconf, BlankLinesAfterTheLastBlockMakeNoRecord) {
    dir_.write("TAVISHEN.Cfg", "A\n\nx %A %F\n0\n1\n\n\n  \n\x1A");
    ASSERT_EQ(run(), 0) << err_;
    EXPECT_EQ(table().records.size(), 1u);
    EXPECT_EQ(out_, "Archiver A configed.\n");
}

TEST_F(Tavconf, LastLineWithoutLineEnd) {
    dir_.write("TAVISHEN.Cfg", "A\n\nx %A %F\n0\n1 2");
    ASSERT_EQ(run(), 0) << err_;
    ASSERT_EQ(table().records.size(), 1u);
    EXPECT_EQ(table().records[0].signature_length, 2);
}

TEST_F(Tavconf, MissingTextFileIsRuntimeError2) {
    // 2 stands for a missing file, 3 for a missing directory in its path. The number goes to
    // standard output, the file name to the error stream.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(out_, "Runtime error 2\n");
    EXPECT_NE(err_.find("TAVISHEN.Cfg"), std::string::npos);
    EXPECT_FALSE(dir_.exists("tavishen.bin"));
    EXPECT_EQ(run({"nodir/arc.cfg"}), 3);
}

TEST_F(Tavconf, TextFileIsFoundInAnyCase) {
    dir_.write("tavishen.cfg", "A\n\nx %A %F\n0\n1\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(table().records.size(), 1u);
}

struct BadBlock {
    const char* what;
    const char* second_block;
    int code;
};

void PrintTo(const BadBlock& c, std::ostream* os) { *os << c.what; }

// Tavconf already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TavconfBadNumber : public Tavconf, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(TavconfBadNumber, EndsWithTheErrorAndKeepsEarlierRecords) {
    dir_.write("TAVISHEN.Cfg", std::string("GOOD\n\ng %A %F\n0\n1\n") + GetParam().second_block);
    EXPECT_EQ(run(), GetParam().code) << GetParam().what;
    // BAD is announced although it gets no record: the message comes out before the block's
    // numbers have been read.
    EXPECT_EQ(out_, "Archiver GOOD configed.\nArchiver BAD configed.\nRuntime error " +
                        std::to_string(GetParam().code) + "\n");
    EXPECT_FALSE(err_.empty());
    auto t = table();
    ASSERT_EQ(t.records.size(), 1u) << GetParam().what;
    EXPECT_EQ(t.records[0].name, "GOOD");
}

// 106 means no number could be read, which includes reaching the end of the text; 201 means a
// number out of range. A signature byte must lie in 0 to 255, and 2147483648 is one more than a
// signed 32-bit offset can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, TavconfBadNumber,
    ::testing::Values(BadBlock{"offset not a number", "BAD\n\nb %A %F\nzero\n1\n", 106},
                      BadBlock{"signature byte not a number", "BAD\n\nb %A %F\n0\n80 PK\n", 106},
                      BadBlock{"signature byte 256", "BAD\n\nb %A %F\n0\n80 256\n", 201},
                      BadBlock{"signature byte -1", "BAD\n\nb %A %F\n0\n-1\n", 201},
                      BadBlock{"offset beyond 32 bits", "BAD\n\nb %A %F\n2147483648\n1\n", 201},
                      BadBlock{"block cut short", "BAD\n\nb %A %F\n", 106},
                      BadBlock{"line five missing", "BAD\n\nb %A %F\n0\n", 106}));

TEST_F(Tavconf, ExistingTableInAnotherCaseIsReplaced) {
    dir_.write("TAVISHEN.BIN", std::string(543 * 3, 'x'));
    dir_.write("TAVISHEN.Cfg", "A\n\nx %A %F\n0\n1\n");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"TAVISHEN.BIN", "TAVISHEN.Cfg"}));
    // The old 1629 bytes shrink to one record, so the table is rewritten from the start and not
    // appended to.
    EXPECT_EQ(dir_.read("TAVISHEN.BIN").size(), 543u);
}

TEST_F(Tavconf, TableThatCannotBeCreatedIsARuntimeError) {
    dir_.make_dir("tavishen.bin");
    dir_.write("TAVISHEN.Cfg", "A\n\nx %A %F\n0\n1\n");
    EXPECT_EQ(run(), 5);
    // No "Archiver A configed." comes first, so the table is opened before the first block is
    // handled.
    EXPECT_EQ(out_, "Runtime error 5\n");
}

}  // namespace
