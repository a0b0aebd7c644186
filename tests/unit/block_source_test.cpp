// The file read through the reader's few blocks: the same bytes as the file
// holds, in few reads, none past where the reader's range ends, none of
// another file's blocks, and a failed read told as one.
#include "console/lineinfo/block_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/common/memory_source.h"

namespace {

std::vector<unsigned char> numbered(std::size_t size, unsigned char salt) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251 + salt);
    return bytes;
}

// A scan of 256-byte windows from start to stop, as a cursor over a range
// that ends at until makes it (until = stop where not given); whether every
// window holds the file's own bytes.
bool scan(const console::lineinfo::ByteSource& source, const std::vector<unsigned char>& file, std::uint64_t start,
          std::uint64_t stop, std::uint64_t until = 0) {
    until = until != 0 ? until : stop;
    unsigned char window[256];
    for (std::uint64_t at = start; at < stop; at += sizeof window) {
        const auto size = static_cast<std::uint32_t>(stop - at < sizeof window ? stop - at : sizeof window);
        if (!source.read_toward(at, window, size, until)) return false;
        for (std::uint32_t i = 0; i < size; ++i) {
            if (window[i] != file[at + i]) return false;
        }
    }
    return true;
}

TEST(BlockSource, AScanIsAFewReadsOfTheRangeAlone) {
    const std::vector<unsigned char> file = numbered(200000, 1);
    const testing_support::CountingSource counted(file.data(), file.size());
    const console::lineinfo::BlockSource source(counted);
    ASSERT_TRUE(scan(source, file, 1000, 1000 + 65536));
    // Reads growing from a first one: a handful for 64 KiB, and no byte of
    // the file past the range asked for.
    EXPECT_LE(counted.reads(), 8u);
    EXPECT_EQ(counted.bytes_read(), 65536u);
    // Read again, the range's last block is at hand.
    const std::uint64_t reads = counted.reads();
    ASSERT_TRUE(scan(source, file, 1000 + 65536 - 512, 1000 + 65536));
    EXPECT_EQ(counted.reads(), reads);
}

// However long a scan goes on, no read is larger than a block's room:
// reading further ahead each time stops at what a block holds.
TEST(BlockSource, NoReadIsLargerThanABlock) {
    const std::vector<unsigned char> file = numbered(400000, 5);
    const testing_support::CountingSource counted(file.data(), file.size());
    const console::lineinfo::BlockSource source(counted);
    ASSERT_TRUE(scan(source, file, 0, file.size()));
    EXPECT_EQ(counted.bytes_read(), file.size());
    EXPECT_LE(counted.largest_read(), console::lineinfo::BlockSource::block_size);
}

TEST(BlockSource, ReadsThatDoNotGoOnAreSmall) {
    const std::vector<unsigned char> file = numbered(200000, 2);
    const testing_support::CountingSource counted(file.data(), file.size());
    const console::lineinfo::BlockSource source(counted);
    for (const std::uint64_t at : {150000u, 3000u, 90000u, 40000u}) {
        ASSERT_TRUE(scan(source, file, at, at + 100));
    }
    EXPECT_EQ(counted.reads(), 4u);
    EXPECT_LE(counted.bytes_read(), 4u * 4096);
}

// Two scans side by side, as the section table's and its names' cursors
// go, each served from its own block.
TEST(BlockSource, TwoScansSideBySideKeepTheirBlocks) {
    const std::vector<unsigned char> file = numbered(100000, 3);
    const testing_support::CountingSource counted(file.data(), file.size());
    const console::lineinfo::BlockSource source(counted);
    for (std::uint64_t step = 0; step < 8; ++step) {
        ASSERT_TRUE(scan(source, file, 10000 + step * 256, 10000 + (step + 1) * 256, 12048));
        ASSERT_TRUE(scan(source, file, 60000 + step * 256, 60000 + (step + 1) * 256, 62048));
    }
    EXPECT_LE(counted.reads(), 4u);
}

// A source for another file forgets what the blocks held: the same offsets
// give that file's bytes.
TEST(BlockSource, AnotherFilesBlocksAreNone) {
    const std::vector<unsigned char> first = numbered(50000, 4), second = numbered(50000, 5);
    const testing_support::MemorySource first_file(first.data(), first.size()), second_file(second.data(), second.size());
    {
        // Three reads, at 0, 2048 and 6144: a block begins at each.
        const console::lineinfo::BlockSource source(first_file);
        ASSERT_TRUE(scan(source, first, 0, 10000, 10000));
    }
    const console::lineinfo::BlockSource source(second_file);
    for (const std::uint64_t at : {0u, 2048u, 6144u, 1u, 9999u}) {
        EXPECT_TRUE(scan(source, second, at, at + 1)) << at;
    }
}

// A failed read is told, and the block it was to fill (here the first
// one's, whose bytes it half overwrote) holds nothing from then on.
TEST(BlockSource, AFailedReadLeavesItsBlockEmpty) {
    const std::vector<unsigned char> file = numbered(50000, 6);
    const testing_support::CountingSource failing(file.data(), file.size(), 0, 5);
    const console::lineinfo::BlockSource source(failing);
    for (const std::uint64_t at : {0u, 10000u, 20000u, 40000u}) {
        ASSERT_TRUE(scan(source, file, at, at + 256));
    }
    unsigned char window[256];
    EXPECT_FALSE(source.read_toward(30000, window, sizeof window, 50000));
    EXPECT_TRUE(scan(source, file, 0, 256));
    EXPECT_EQ(failing.reads(), 6u);
}

}  // namespace
