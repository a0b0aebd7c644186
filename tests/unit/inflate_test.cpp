// Compressed sections as ELF keeps them, made here with zlib's deflate: a
// compression header of either class, then the stream. Taken whole or not
// at all.
#include "console/lineinfo/inflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/compressed_section.h"
#include "tests/common/memory_source.h"

namespace {

const std::string text = "The line table of a program, kept compressed as a debug file keeps it.\n";

// The section of text, its header of the type and size given.
std::vector<unsigned char> section(bool wide, std::uint32_t type, std::uint64_t size) {
    return testing_support::compressed_section({text.begin(), text.end()}, wide, type, size);
}

struct Inflation {
    const char* name;
    bool wide;
    std::uint32_t type;
    std::int64_t size_off_by;  // from the text's size, in the header
    std::int64_t capacity_off_by;
    int damaged_at;  // a byte of the stream flipped; -1: none, -2: its last (the check)
    std::int64_t cut_by;  // bytes cut off the section's end; negative: bytes added after the stream
    bool taken;
    bool at_the_end = false;  // the section ends the bytes the source holds
};

void PrintTo(const Inflation& i, std::ostream* out) { *out << i.name; }

class Inflations : public testing::TestWithParam<Inflation> {};

TEST_P(Inflations, TakeAStreamWholeOrNotAtAll) {
    const Inflation& c = GetParam();
    std::vector<unsigned char> bytes = section(c.wide, c.type, static_cast<std::uint64_t>(std::int64_t(text.size()) + c.size_off_by));
    const std::size_t header = c.wide ? 24 : 12;
    if (c.damaged_at >= 0) bytes[header + static_cast<std::size_t>(c.damaged_at)] ^= 0xFF;
    if (c.damaged_at == -2) bytes.back() ^= 0xFF;
    if (c.cut_by >= 0) {
        bytes.resize(bytes.size() - static_cast<std::size_t>(c.cut_by));
    } else {
        bytes.resize(bytes.size() + static_cast<std::size_t>(-c.cut_by), 'x');
    }
    // The section lies in the middle of the bytes the source holds, or at
    // their end; a kilobyte in, as sections lie far into a file.
    std::vector<unsigned char> file(1024, 'x');
    file.insert(file.end(), bytes.begin(), bytes.end());
    if (!c.at_the_end) file.resize(file.size() + 16, 'x');
    const testing_support::MemorySource source(file.data(), file.size());
    std::vector<unsigned char> out(text.size() + 64, '-');
    const std::uint64_t capacity = static_cast<std::uint64_t>(std::int64_t(text.size()) + c.capacity_off_by);
    std::uint64_t size = 99;
    EXPECT_EQ(console::lineinfo::inflate_section(source, {1024, bytes.size()}, c.wide, out.data(), capacity, size), c.taken);
    EXPECT_EQ(size, c.taken ? text.size() : 0u);
    if (c.taken) {
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
    }
    EXPECT_EQ(out[static_cast<std::size_t>(capacity)], '-') << "written past the room given";
}

INSTANTIATE_TEST_SUITE_P(
    All, Inflations,
    testing::Values(Inflation{"elf64", true, 1, 0, 0, -1, 0, true}, Inflation{"elf32", false, 1, 0, 0, -1, 0, true},
                    Inflation{"room_to_spare", true, 1, 0, 40, -1, 0, true},
                    Inflation{"room_one_short", true, 1, 0, -1, -1, 0, false},
                    Inflation{"header_size_one_more", true, 1, 1, 40, -1, 0, false},
                    Inflation{"header_size_one_less", true, 1, -1, 40, -1, 0, false},
                    Inflation{"elf32_header_size_one_less", false, 1, -1, 40, -1, 0, false},
                    Inflation{"not_zlib", true, 2, 0, 0, -1, 0, false},
                    Inflation{"damaged_stream", true, 1, 0, 0, 10, 0, false},
                    Inflation{"damaged_check", true, 1, 0, 0, -2, 0, false},
                    Inflation{"cut_short", true, 1, 0, 0, -1, 5, false},
                    Inflation{"elf32_cut_short", false, 1, 0, 0, -1, 5, false},
                    // What follows the stream in its section is passed over.
                    Inflation{"bytes_after_the_stream", true, 1, 0, 0, -1, -300, true},
                    Inflation{"at_the_sources_end", true, 1, 0, 0, -1, 0, true, true}),
    [](const testing::TestParamInfo<Inflation>& info) { return std::string(info.param.name); });

// A stream of many chunks, which inflates to far more than zlib's window,
// is taken whole: each chunk once, in order, into state of its own.
TEST(Inflations, AStreamOfManyChunksIsTakenWhole) {
    std::string many;
    for (int i = 0; many.size() < 200000; ++i) many += std::to_string(i * 7919 % 100003) + (i % 13 == 0 ? "\n" : " ");
    const std::vector<unsigned char> bytes = testing_support::compressed_section({many.begin(), many.end()}, true, 1, many.size());
    ASSERT_GT(bytes.size(), 24u + 10u * 256);  // a stream of more than ten chunks
    const testing_support::MemorySource source(bytes.data(), bytes.size());
    std::vector<unsigned char> out(many.size());
    std::uint64_t size = 0;
    ASSERT_TRUE(console::lineinfo::inflate_section(source, {0, bytes.size()}, true, out.data(), out.size(), size));
    EXPECT_EQ(size, many.size());
    EXPECT_TRUE(std::string(out.begin(), out.end()) == many);
}

// A prefix of a stream: as many bytes as asked for, the rest not looked
// at, so damage past them is not seen; a stream cut short before them
// gives them not, and no more than a stream holds is ever asked of it.
TEST(Inflations, APrefixIsWhatWasAskedForOrNone) {
    std::string many;
    for (int i = 0; many.size() < 100000; ++i) many += std::to_string(i * 7919 % 100003) + " ";
    std::vector<unsigned char> bytes = testing_support::compressed_section({many.begin(), many.end()}, true, 1, many.size());
    std::vector<unsigned char> out(many.size());
    std::uint64_t produced = 0;
    bool whole = true;
    {
        // Damage near the stream's end: a prefix of the first 1,000 bytes is good.
        std::vector<unsigned char> damaged = bytes;
        damaged[damaged.size() - 40] ^= 0xFF;
        const testing_support::MemorySource source(damaged.data(), damaged.size());
        ASSERT_TRUE(console::lineinfo::inflate_prefix(source, {0, damaged.size()}, true, out.data(), many.size(), 1000,
                                                      produced, whole));
        EXPECT_EQ(produced, 1000u);
        EXPECT_FALSE(whole);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 1000), many.substr(0, 1000));
    }
    // Cut to a tenth of its bytes: a prefix of all of it cannot be had.
    const testing_support::MemorySource cut(bytes.data(), bytes.size() / 10);
    EXPECT_FALSE(console::lineinfo::inflate_prefix(cut, {0, bytes.size() / 10}, true, out.data(), many.size(), many.size() - 1,
                                                   produced, whole));
    EXPECT_LT(produced, many.size() - 1);
    const testing_support::MemorySource source(bytes.data(), bytes.size());
    EXPECT_FALSE(console::lineinfo::inflate_prefix(source, {0, bytes.size()}, true, out.data(), many.size(), many.size() + 1,
                                                   produced, whole));
    ASSERT_TRUE(console::lineinfo::inflate_prefix(source, {0, bytes.size()}, true, out.data(), many.size(), many.size(),
                                                  produced, whole));
    EXPECT_TRUE(whole);
    EXPECT_EQ(produced, many.size());
}

// A section too short for its header is none.
TEST(Inflations, ASectionShorterThanItsHeaderIsRefused) {
    const std::vector<unsigned char> bytes = section(true, 1, text.size());
    const testing_support::MemorySource source(bytes.data(), bytes.size());
    unsigned char out[256];
    std::uint64_t size = 99;
    EXPECT_FALSE(console::lineinfo::inflate_section(source, {0, 23}, true, out, sizeof out, size));
    EXPECT_FALSE(console::lineinfo::inflate_section(source, {0, 11}, false, out, sizeof out, size));
    EXPECT_EQ(size, 0u);
}

// The CRC-32 of a debuglink: zlib's, going on from the CRC so far.
TEST(Inflations, TheDebuglinksCrcGoesOnFromPart) {
    const auto* bytes = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(console::lineinfo::crc32_of(0, bytes, 9), 0xCBF43926u);  // the check value of CRC-32
    EXPECT_EQ(console::lineinfo::crc32_of(console::lineinfo::crc32_of(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
}

}  // namespace
