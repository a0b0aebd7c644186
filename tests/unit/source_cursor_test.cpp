// The read cursor's contract, row by row: values as little-endian and
// LEB128, bounds that no read passes, and a failure that stays until the
// cursor is restarted.
#include "console/lineinfo/source_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/lineinfo/block_source.h"
#include "tests/common/memory_source.h"

namespace {

// 16 bytes at offset 4 of the file; the range is the cursor's.
const unsigned char file[] = {0xEE, 0xEE, 0xEE, 0xEE,                          // before the range
                              0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0..7
                              0xE5, 0x8E, 0x26,                                // 8..10: 624485 as ULEB128
                              0xC0, 0xBB, 0x78,                                // 11..13: -123456 as SLEB128
                              'o', 'k', 0x00,                                  // 14..16: a text
                              0xAA};                                           // 17: no NUL after it
const console::lineinfo::FileRange range{4, 18};

struct Row {
    const char* name;
    std::function<std::uint64_t(console::lineinfo::SourceCursor&)> steps;  // the value of the last read
    std::uint64_t value;
    bool failed;
    std::uint64_t remaining;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class Cursor : public testing::TestWithParam<Row> {};

TEST_P(Cursor, KeepsItsContract) {
    const Row& row = GetParam();
    const testing_support::MemorySource source(file, sizeof file);
    console::lineinfo::SourceCursor cursor(source, range);
    EXPECT_EQ(row.steps(cursor), row.value);
    EXPECT_EQ(cursor.failed(), row.failed);
    EXPECT_EQ(cursor.remaining(), row.remaining);
}

using C = console::lineinfo::SourceCursor;

INSTANTIATE_TEST_SUITE_P(
    Rows, Cursor,
    testing::Values(
        Row{"u8", [](C& c) { return c.u8(); }, 0x01, false, 17},
        Row{"u16_little_endian", [](C& c) { return c.u16(); }, 0x0201, false, 16},
        Row{"u32_little_endian", [](C& c) { return c.u32(); }, 0x04030201, false, 14},
        Row{"u64_little_endian", [](C& c) { return c.u64(); }, 0x0807060504030201, false, 10},
        Row{"uleb", [](C& c) { c.skip(8); return c.uleb(); }, 624485, false, 7},
        Row{"sleb_negative", [](C& c) { c.seek(11); return static_cast<std::uint64_t>(c.sleb()); },
            static_cast<std::uint64_t>(std::int64_t{-123456}), false, 4},
        Row{"last_byte", [](C& c) { c.skip(17); return c.u8(); }, 0xAA, false, 0},
        // Past the end: 0, failed, nothing left, and so it stays.
        Row{"u8_past_the_end", [](C& c) { c.skip(18); return c.u8(); }, 0, true, 0},
        Row{"u32_across_the_end", [](C& c) { c.skip(16); return c.u32(); }, 0, true, 0},
        Row{"wider_than_8_bytes", [](C& c) { return c.unsigned_of(9); }, 0, true, 0},
        Row{"reads_after_a_failure", [](C& c) { c.skip(19); c.seek(0); return c.u8(); }, 0, true, 0},
        Row{"skip_past_the_end", [](C& c) { c.skip(19); return c.offset(); }, 18, true, 0},
        Row{"seek_past_the_end", [](C& c) { c.seek(19); return c.offset(); }, 18, true, 0},
        Row{"uleb_cut_by_the_end", [](C& c) { c.restart(8, 10); return c.uleb(); }, 0, true, 0},
        // A limit inside the range bounds reads as the end does.
        // Exactly to the end is still inside.
        Row{"skip_to_the_end", [](C& c) { c.skip(18); return c.offset(); }, 18, false, 0},
        Row{"seek_to_the_end", [](C& c) { c.seek(18); return c.offset(); }, 18, false, 0},
        Row{"restart_to_an_empty_limit", [](C& c) { c.restart(4, 4); return c.offset(); }, 4, false, 0},
        Row{"sleb_cut_by_the_end", [](C& c) { c.restart(11, 13); return static_cast<std::uint64_t>(c.sleb()); }, 0, true, 0},
        Row{"limit_bounds_reads", [](C& c) { c.restart(2, 4); c.u16(); return c.u8(); }, 0, true, 0},
        Row{"limit_beyond_the_range", [](C& c) { c.restart(0, 19); return c.u8(); }, 0, true, 0},
        Row{"restart_clears_a_failure", [](C& c) { c.skip(19); c.restart(1, 18); return c.u8(); }, 0x02, false, 16},
        Row{"text_ends_at_its_nul", [](C& c) { char out[8]; c.seek(14); c.text(out, sizeof out); return std::uint64_t{out[0] == 'o' && out[1] == 'k' && out[2] == 0}; }, 1, false, 1},
        Row{"text_cut_to_its_buffer", [](C& c) { char out[2]; c.seek(14); c.text(out, sizeof out); return std::uint64_t{out[0] == 'o' && out[1] == 0}; }, 1, false, 1},
        Row{"text_into_one_byte_is_empty", [](C& c) { char out[2] = "x"; c.seek(14); c.text(out, 1); return std::uint64_t{out[0] == 0}; }, 1, false, 1},
        Row{"text_into_no_bytes_writes_none", [](C& c) { char out[1] = {'x'}; c.seek(14); c.text(out, 0); return std::uint64_t{out[0] == 'x'}; }, 1, false, 1},
        Row{"text_without_its_nul", [](C& c) { char out[8] = "xxxxxxx"; c.seek(17); c.text(out, sizeof out); return std::uint64_t{out[0] == 0}; }, 1, true, 0}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The longest LEB128 values: ten bytes, the last of which carries bit 63;
// and nine, whose last byte's sign fills bit 63.
TEST(CursorOverARange, TenByteLebsHoldAll64Bits) {
    const struct {
        std::vector<unsigned char> bytes;
        bool is_signed;
        std::uint64_t value;
    } cases[] = {
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, true, std::uint64_t{1} << 63},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, false, ~std::uint64_t{0}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, true, ~std::uint64_t{0} >> 1},
        {{0x7F}, true, ~std::uint64_t{0}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true, ~std::uint64_t{0}},  // nine: the sign from bit 62
    };
    for (const auto& c : cases) {
        const testing_support::MemorySource source(c.bytes.data(), c.bytes.size());
        console::lineinfo::SourceCursor cursor(source, console::lineinfo::FileRange{0, c.bytes.size()});
        const std::uint64_t value = c.is_signed ? static_cast<std::uint64_t>(cursor.sleb()) : cursor.uleb();
        EXPECT_EQ(value, c.value) << std::hex << c.value;
        EXPECT_FALSE(cursor.failed());
        EXPECT_EQ(cursor.remaining(), 0u);
    }
}

// A range that the file does not hold fails the cursor from the start.
TEST(CursorOverARange, OutsideTheFileFailsFromTheStart) {
    const testing_support::MemorySource source(file, sizeof file);
    console::lineinfo::SourceCursor cursor(source, console::lineinfo::FileRange{4, sizeof file});
    EXPECT_TRUE(cursor.failed());
    EXPECT_EQ(cursor.u8(), 0u);
    EXPECT_EQ(cursor.remaining(), 0u);
}

// Through the reader's blocks, a cursor's scan of a range in the middle of
// a file reads no byte past the range: the end it gives each read is the
// range's own.
TEST(CursorOverARange, ThroughBlocksReadsTheRangeAlone) {
    std::vector<unsigned char> bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 + 1);
    const testing_support::CountingSource counted(bytes.data(), bytes.size());
    const console::lineinfo::BlockSource blocks(counted);
    constexpr std::uint64_t start = 30000, size = 5000;
    console::lineinfo::SourceCursor cursor(blocks, console::lineinfo::FileRange{start, size});
    for (std::uint64_t i = 0; i < size; ++i) {
        ASSERT_EQ(cursor.u8(), bytes[start + i]) << i;
    }
    EXPECT_FALSE(cursor.failed());
    EXPECT_EQ(counted.furthest(), start + size);
}

}  // namespace
