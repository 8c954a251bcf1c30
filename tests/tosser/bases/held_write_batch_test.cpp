#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support/tosser_fixture.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/core/shared_access.h"

namespace qir {
namespace {

// On the real disk the writes of a large batch are made by helper threads.
class HeldWriteBatchOnDisk : public ftn_test::TosserTest {
protected:
    HeldWriteBatchOnDisk() : TosserTest(ftn_test::Disk::real) {}
};

TEST_F(HeldWriteBatchOnDisk, EveryWriteIsMadeEachLaneInOrderAndAFailureIsNamed) {
    constexpr int kFiles = 12;
    std::vector<File> files;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back(path("f" + std::to_string(i)));
        files.push_back(share_open(*ctx, names.back(), "w+b"));
        ASSERT_TRUE(files.back());
    }
    // Each file its own lane: an append, then an overwrite of its first bytes that must come
    // after it.
    std::vector<std::string> bytes;
    bytes.reserve(2 * kFiles);
    HeldWriteBatch batch;
    for (int i = 0; i < kFiles; ++i) {
        bytes.push_back(std::string(100, char('a' + i)));
        bytes.push_back("<" + std::to_string(i) + ">");
        batch.add(std::size_t(i), files[i], names[i], 0, bytes[bytes.size() - 2].data(), 100);
        batch.add(std::size_t(i), files[i], names[i], 0, bytes.back().data(), bytes.back().size());
    }
    EXPECT_EQ(batch.run(*ctx), nullptr);
    for (int i = 0; i < kFiles; ++i) files[i].reset();
    for (int i = 0; i < kFiles; ++i) {
        const std::string head = "<" + std::to_string(i) + ">";
        EXPECT_EQ(fs_read(names[i]), head + std::string(100 - head.size(), char('a' + i))) << i;
    }

    // A file that takes no writes is the one named, whichever helper wrote it.
    for (int i = 0; i < kFiles; ++i) files[i] = share_open(*ctx, names[i], i == 7 ? "rb" : "r+b");
    for (int i = 0; i < kFiles * 2; ++i)
        batch.add(std::size_t(i % kFiles), files[i % kFiles], names[i % kFiles], 200, "x", 1);
    const std::string* failed = batch.run(*ctx);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(*failed, names[7]);
    // The batch is empty again.
    EXPECT_TRUE(batch.empty());
}

}  // namespace
}  // namespace qir
