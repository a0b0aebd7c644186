// The PE reader over the small PE program kept in the tree (fixtures/):
// against what binutils said of it when it was made, and with single
// fields changed as a crafted file would change them. It needs nothing
// but the file, so both trees run it, the Windows one under Wine.
#include "console/lineinfo/lineinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/lineinfo/object_file.h"
#include "tests/common/file_image.h"
#include "tests/common/object_layout.h"

namespace {

using testing_support::Bytes;
using testing_support::file_bytes;
using testing_support::FileImage;
using testing_support::little_endian_field;
using testing_support::set_field;

// Where the PE program kept in the tree holds what the tests read and set.
namespace pe {

using namespace testing_support::layout::pe;

std::size_t coff(const Bytes& b) { return static_cast<std::size_t>(little_endian_field(b, e_lfanew, 4)) + signature_size; }
std::size_t sections(const Bytes& b) {
    return coff(b) + coff_header_size + static_cast<std::size_t>(little_endian_field(b, coff(b) + size_of_optional_header, 2));
}
std::size_t symbols(const Bytes& b) { return static_cast<std::size_t>(little_endian_field(b, coff(b) + pointer_to_symbol_table, 4)); }
std::size_t string_table(const Bytes& b) {
    return symbols(b) + static_cast<std::size_t>(little_endian_field(b, coff(b) + number_of_symbols, 4)) * symbol_size;
}

// The header of the section of that name, short or in the string table.
std::size_t section_named(const Bytes& b, const std::string& name) {
    const std::uint64_t count = little_endian_field(b, coff(b) + number_of_sections, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = sections(b) + static_cast<std::size_t>(i) * section_header_size;
        std::string short_name(reinterpret_cast<const char*>(&b[at]), 8);
        short_name.resize(short_name.find('\0') == std::string::npos ? 8 : short_name.find('\0'));
        const std::string full = short_name[0] == '/'
                                     ? reinterpret_cast<const char*>(&b[string_table(b) + std::stoul(short_name.substr(1))])
                                     : short_name;
        if (full == name) return at;
    }
    return 0;
}

// store's record: symbol 3 ("[  3](sec  1)(fl 0x00)(ty   20)(scl   3) (nx 1) 0x00000000 __ZL5storei").
std::size_t store(const Bytes& b) { return symbols(b) + 3 * symbol_size; }

}  // namespace pe

// The small PE program kept in the tree, against what binutils said of
// every address of its code when it was made: the PE reader is tested
// wherever the suite runs.
TEST(LineInfo, PeFixtureNamesWhatBinutilsNamed) {
    const FileImage image(file_bytes(PE_FIXTURE));
    ASSERT_FALSE(image.empty()) << PE_FIXTURE;
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_pe(image.source(), object));
    std::ifstream expected(PE_FIXTURE_EXPECTED);
    int rows = 0, named = 0, with_lines = 0;
    for (std::string text; std::getline(expected, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        std::string address, routine, file;
        std::uint32_t line = 0;
        ASSERT_TRUE(fields >> address >> routine >> line >> file) << text;
        console::lineinfo::Location location;
        ASSERT_EQ(console::lineinfo::look_up_in(image.source(), std::stoull(address, nullptr, 16), object.preferred_start, location),
                  console::lineinfo::Lookup::done);
        EXPECT_EQ(location.routine, routine == "-" ? "" : routine) << address;
        EXPECT_EQ(location.line, line) << address;
        if (line != 0) {
            EXPECT_EQ(location.file, file) << address;
        }
        ++rows;
        named += routine != "-";
        with_lines += line != 0;
    }
    EXPECT_GT(rows, 80);
    EXPECT_GT(named, 40);
    EXPECT_GT(with_lines, 40);
}

// An auxiliary record is no symbol, whatever its bytes would say as one:
// the record after store's symbol, rewritten to read as a symbol inside
// store, must not end store there.
TEST(LineInfo, PeAuxiliaryRecordsAreNoSymbols) {
    std::vector<unsigned char> bytes = file_bytes(PE_FIXTURE);
    using pe::symbol_size;
    const std::size_t store = pe::store(bytes), record = store + symbol_size;
    ASSERT_EQ(bytes[store + 17], 1) << "store's symbol has one auxiliary record";
    const unsigned char as_symbol[symbol_size] = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 5, 0, 0, 0, 1, 0, 0, 0, 3, 0};
    std::copy(std::begin(as_symbol), std::end(as_symbol), bytes.begin() + static_cast<std::ptrdiff_t>(record));
    const FileImage image(bytes);
    console::lineinfo::Location location;
    ASSERT_EQ(console::lineinfo::look_up_in(image.source(), 0x401006, 0x400000, location), console::lineinfo::Lookup::done);
    EXPECT_STREQ(location.routine, "_ZL5storei");
}

// The same for the PE reader, over the PE program kept in the tree.
TEST(LineInfo, APeFileWithoutReadableLinesSaysWhy) {
    const std::vector<unsigned char> fixture = file_bytes(PE_FIXTURE);
    ASSERT_GT(fixture.size(), 0x200u);
    const auto answer = [&](const std::vector<unsigned char>& bytes, console::lineinfo::Location& location) {
        const FileImage image(bytes);
        return console::lineinfo::look_up_in(image.source(), 0x401010, 0x400000, location);
    };
    console::lineinfo::Location location;
    EXPECT_EQ(answer(fixture, location), console::lineinfo::Lookup::done);
    std::vector<unsigned char> unsigned_pe = fixture;
    unsigned_pe[pe::coff(fixture) - pe::signature_size + 1] = 'X';  // "PX\0\0"
    EXPECT_EQ(answer(unsigned_pe, location), console::lineinfo::Lookup::not_an_object_file);
    std::vector<unsigned char> not_mz = fixture;
    not_mz[1] = 'X';  // "MX"
    EXPECT_EQ(answer(not_mz, location), console::lineinfo::Lookup::not_an_object_file);
    // An optional header of neither PE32 nor PE32+: malformed there.
    const std::size_t optional = pe::coff(fixture) + pe::coff_header_size;
    std::vector<unsigned char> odd_optional = fixture;
    odd_optional[optional] = 0x77;
    EXPECT_EQ(answer(odd_optional, location), console::lineinfo::Lookup::malformed);
    EXPECT_EQ(location.malformed_at, optional);
    // Cut inside its section table: malformed at the first header cut.
    const std::size_t third = pe::sections(fixture) + 2 * pe::section_header_size;
    std::vector<unsigned char> cut(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(third + 7));
    EXPECT_EQ(answer(cut, location), console::lineinfo::Lookup::malformed);
    EXPECT_EQ(location.malformed_at, third);
    // Cut just after its section table: every header is whole, though the
    // names and the line table they give are gone.
    const std::size_t table_end =
        pe::sections(fixture) + little_endian_field(fixture, pe::coff(fixture) + pe::number_of_sections, 2) * pe::section_header_size;
    const std::vector<unsigned char> headers_only(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(table_end));
    EXPECT_EQ(answer(headers_only, location), console::lineinfo::Lookup::no_line_table);
}

// The PE program kept in the tree with one field changed: each row its
// change, an address, and what a lookup there answers.
namespace pe {

struct Edit {
    const char* name;
    void (*edit)(Bytes&);
    std::uint64_t address;
    console::lineinfo::Lookup answer;
    const char* routine;
    std::uint32_t line;
};

void PrintTo(const Edit& e, std::ostream* out) { *out << e.name; }

class Edits : public testing::TestWithParam<Edit> {};

TEST_P(Edits, AreReadAsTheFormatSays) {
    const Edit& e = GetParam();
    Bytes bytes = file_bytes(PE_FIXTURE);
    ASSERT_GT(bytes.size(), 0x200u);
    ASSERT_NE(section_named(bytes, ".debug_line"), 0u);
    e.edit(bytes);
    const FileImage image(bytes);
    console::lineinfo::Location location;
    ASSERT_EQ(console::lineinfo::look_up_in(image.source(), e.address, 0x400000, location), e.answer);
    if (e.answer != console::lineinfo::Lookup::done) return;
    EXPECT_STREQ(location.routine, e.routine);
    EXPECT_EQ(location.line, e.line);
}

void set_name_byte(Bytes& b, std::size_t i) { b[store(b) + i] = 'X'; }

using console::lineinfo::Lookup;

INSTANTIATE_TEST_SUITE_P(
    All, Edits,
    testing::Values(
        Edit{"unchanged", [](Bytes&) {}, 0x401006, Lookup::done, "_ZL5storei", 7},
        // A function's complex type, whatever its base type; an array is none.
        Edit{"function_of_a_base_type", [](Bytes& b) { set_field(b, {store(b) + symbol_type, 2, 0x21}); }, 0x401006, Lookup::done,
             "_ZL5storei", 7},
        Edit{"array", [](Bytes& b) { set_field(b, {store(b) + symbol_type, 2, 0x30}); }, 0x401006, Lookup::done, "", 7},
        // Only four zero bytes make a name a string-table reference: store's
        // name is one; with any of them set it is a short name, and empty.
        Edit{"name_byte_1_set", [](Bytes& b) { set_name_byte(b, 1); }, 0x401006, Lookup::done, "", 7},
        Edit{"name_byte_2_set", [](Bytes& b) { set_name_byte(b, 2); }, 0x401006, Lookup::done, "", 7},
        Edit{"name_byte_3_set", [](Bytes& b) { set_name_byte(b, 3); }, 0x401006, Lookup::done, "", 7},
        // A short name of one letter is a short name: its first byte set.
        Edit{"short_name_of_one_letter", [](Bytes& b) { std::copy_n("s\0\0\0\0\0\0\0", 8, b.begin() + static_cast<std::ptrdiff_t>(store(b))); },
             0x401006, Lookup::done, "s", 7},
        // A short name may fill its eight bytes.
        Edit{"short_name_of_eight_letters", [](Bytes& b) { std::copy_n("abcdefgh", 8, b.begin() + static_cast<std::ptrdiff_t>(store(b))); },
             0x401006, Lookup::done, "abcdefgh", 7},
        // Of two functions at one address, the last in the table: first's
        // record (symbol 5) moved to store's address.
        Edit{"two_functions_at_one_address",
             [](Bytes& b) {
                 const std::size_t first = symbols(b) + 5 * symbol_size;
                 set_field(b, {first + symbol_value, 4, little_endian_field(b, store(b) + symbol_value, 4)});
                 set_field(b, {first + symbol_section, 2, little_endian_field(b, store(b) + symbol_section, 2)});
             },
             0x401006, Lookup::done, "first", 7},
        // i386 names lose their leading underscore, and only that.
        Edit{"short_name_without_underscore", [](Bytes& b) { std::copy_n("store\0\0\0", 8, b.begin() + static_cast<std::ptrdiff_t>(store(b))); },
             0x401006, Lookup::done, "store", 7},
        Edit{"another_machine", [](Bytes& b) { set_field(b, {coff(b) + machine, 2, 0x8664}); }, 0x401006, Lookup::done, "__ZL5storei", 7},
        // 96 sections are the most a table may hold (those past the real
        // ones hold whatever follows it).
        Edit{"96_sections", [](Bytes& b) { set_field(b, {coff(b) + number_of_sections, 2, 96}); }, 0x401010, Lookup::done, "first", 10},
        Edit{"97_sections", [](Bytes& b) { set_field(b, {coff(b) + number_of_sections, 2, 97}); }, 0x401010, Lookup::malformed, "", 0},
        // A section's size is its VirtualSize when set and below its raw size.
        Edit{"line_table_of_no_virtual_size", [](Bytes& b) { set_field(b, {section_named(b, ".debug_line") + virtual_size, 4, 0}); },
             0x401010, Lookup::done, "first", 10},
        Edit{"line_table_of_one_byte", [](Bytes& b) { set_field(b, {section_named(b, ".debug_line") + virtual_size, 4, 1}); }, 0x401010,
             Lookup::done, "first", 0},
        // The first section is read like any other.
        Edit{"line_table_first",
             [](Bytes& b) {
                 const auto lines = b.begin() + static_cast<std::ptrdiff_t>(section_named(b, ".debug_line"));
                 std::swap_ranges(lines, lines + section_header_size, b.begin() + static_cast<std::ptrdiff_t>(sections(b)));
             },
             0x401010, Lookup::done, "", 10},
        // A reference that is not a number names no section, whatever its
        // digits and the byte after them would add up to.
        Edit{"reference_that_is_no_number",
             [](Bytes& b) {
                 const std::size_t header = section_named(b, ".debug_line");
                 const unsigned long offset = std::stoul(std::string(reinterpret_cast<const char*>(&b[header + 1])));
                 const std::string name = "/" + std::to_string(offset / 10 - 1) + static_cast<char>(':' + offset % 10);
                 std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(header), 8, 0);
                 std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(header));
             },
             0x401010, Lookup::no_line_table, "", 0},
        // A function in the last section is a function like any other.
        Edit{"function_in_the_last_section",
             [](Bytes& b) { set_field(b, {store(b) + symbol_section, 2, little_endian_field(b, coff(b) + number_of_sections, 2)}); },
             0x40B004, Lookup::done, "_ZL5storei", 0},
        // The last symbol of the table is read like any other: first's
        // record (symbol 5) moved to the last place, 74.
        Edit{"last_symbol_of_the_table",
             [](Bytes& b) {
                 const auto first = b.begin() + static_cast<std::ptrdiff_t>(symbols(b) + 5 * symbol_size);
                 std::copy_n(first, symbol_size, b.begin() + static_cast<std::ptrdiff_t>(symbols(b) + 74 * symbol_size));
                 set_field(b, {symbols(b) + 5 * symbol_size + symbol_section, 2, 0});
             },
             0x401010, Lookup::done, "first", 10},
        // A reference may fill the name: seven digits.
        Edit{"reference_of_seven_digits",
             [](Bytes& b) {
                 const std::size_t header = section_named(b, ".debug_line");
                 const unsigned long offset = std::stoul(std::string(reinterpret_cast<const char*>(&b[header + 1])));
                 const std::string digits = std::to_string(offset);
                 const std::string name = "/" + std::string(7 - digits.size(), '0') + digits;
                 std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(header));
             },
             0x401010, Lookup::done, "first", 10},
        // A reference with a 9 in it: .debug_line's name again at the end of
        // the string table (which ends the file), at the first offset
        // whose digits hold a 9.
        Edit{"reference_with_a_9",
             [](Bytes& b) {
                 const std::size_t strings = string_table(b);
                 std::size_t offset = b.size() - strings;
                 while (std::to_string(offset).find('9') == std::string::npos) ++offset;
                 b.resize(strings + offset, 0);
                 const std::string name = ".debug_line";
                 b.insert(b.end(), name.begin(), name.end());
                 b.push_back(0);
                 set_field(b, {strings, 4, b.size() - strings});
                 const std::size_t header = section_named(b, ".debug_line");
                 const std::string reference = "/" + std::to_string(offset);
                 std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(header), 8, 0);
                 std::copy(reference.begin(), reference.end(), b.begin() + static_cast<std::ptrdiff_t>(header));
             },
             0x401010, Lookup::done, "first", 10},
        // A routine's name may be the last bytes of the file: store's moved
        // to the string table's end, which ends the file.
        Edit{"routine_name_last_in_the_file",
             [](Bytes& b) {
                 const std::size_t strings = string_table(b);
                 if (strings + little_endian_field(b, strings, 4) != b.size()) b.clear();  // the table must end the file
                 const std::uint64_t offset = b.size() - strings;
                 const std::string name = "__ZL5storei";
                 b.insert(b.end(), name.begin(), name.end());
                 b.push_back(0);
                 set_field(b, {strings, 4, b.size() - strings});
                 set_field(b, {store(b) + 4, 4, offset});
             },
             0x401006, Lookup::done, "_ZL5storei", 7},
        // A PE32+ optional header keeps an ImageBase of 64 bits at 24.
        Edit{"pe32_plus_header",
             [](Bytes& b) {
                 const std::size_t optional = coff(b) + coff_header_size;
                 set_field(b, {optional, 2, 0x20B});
                 set_field(b, {optional + 24, 8, 0x400000});
             },
             0x401010, Lookup::done, "first", 10},
        // With start the last symbol of .text, an address past the section's
        // end (0x40105C, the first byte after it) is in no routine.
        Edit{"past_the_last_routines_section",
             [](Bytes& b) {
                 for (const int symbol : {27, 51, 55, 61}) set_field(b, {symbols(b) + symbol * symbol_size + symbol_section, 2, 0});
             },
             0x40105C, Lookup::done, "", 0},
        Edit{"in_the_last_routine",
             [](Bytes& b) {
                 for (const int symbol : {27, 51, 55, 61}) set_field(b, {symbols(b) + symbol * symbol_size + symbol_section, 2, 0});
             },
             0x40103A, Lookup::done, "start", 19}),
    [](const testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

}  // namespace pe

}  // namespace
