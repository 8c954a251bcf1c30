// The packet readers' input: a held byte, texts in bulk up to their end byte, and the look
// ahead for an end byte far past the file's buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/test_support/memory_file_system.h"
#include "tosser/import/packet_input.h"

namespace qir {
namespace {

TEST(PacketInput, TextsEndAtTheirByteOrLimitAndTheLookAheadLeavesThePlace) {
    ftn_test::MemoryFileSystem fs;
    const std::string body(100000, 'x');
    ASSERT_TRUE(fs.put("/p", "ab" + body + std::string(1, '\0') + "cd"));
    auto f = fs.share_open("/p", "rb");
    ASSERT_TRUE(f);
    PacketInput in(*f);
    EXPECT_EQ(in.peek(), 'a');
    EXPECT_EQ(in.offset(), 0u);
    // The NUL stands 100,000 bytes on, past several reads' worth.
    EXPECT_TRUE(in.stop_follows(0));
    std::string text;
    EXPECT_EQ(in.read_text(text, 2, 0), TextEnd::limit);  // the held byte first
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(in.offset(), 2u);
    text.clear();
    EXPECT_EQ(in.read_text(text, body.size(), 0), TextEnd::stop);  // a NUL right after the limit
    EXPECT_EQ(text, body);
    EXPECT_FALSE(in.stop_follows(0));
    text.clear();
    EXPECT_EQ(in.read_text(text, 100, 0), TextEnd::eof);
    EXPECT_EQ(text, "cd");
    EXPECT_TRUE(in.seek(1));
    EXPECT_EQ(in.get(), 'b');
}

}  // namespace
}  // namespace qir
