#include "console/lineinfo/lineinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "console/lineinfo/dwarf_line.h"
#include "console/lineinfo/object_file.h"
#include "console/report.h"
#include "tests/common/command_output.h"
#include "tests/common/compressed_section.h"
#include "tests/common/file_image.h"
#include "tests/common/memory_source.h"
#include "tests/common/object_layout.h"
#include "tests/common/routine_oracle.h"
#include "tests/common/scripted_platform.h"

namespace {

using testing_support::command_output;

using testing_support::Bytes;
using testing_support::file_bytes;
using testing_support::FileImage;
using testing_support::little_endian_field;
using testing_support::set_field;

// Where an ELF64 file keeps what these tests read and set.
using testing_support::layout::elf64::e_shnum;
using testing_support::layout::elf64::e_shoff;
using testing_support::layout::elf64::e_shstrndx;
using testing_support::layout::elf64::section_header_size;
using testing_support::layout::elf64::sh_flags;
using testing_support::layout::elf64::sh_link;
using testing_support::layout::elf64::sh_name;
using testing_support::layout::elf64::sh_offset;
using testing_support::layout::elf64::sh_size;
using testing_support::layout::elf64::sh_type;

std::size_t section_header(const Bytes& bytes, std::uint64_t index) {
    return static_cast<std::size_t>(little_endian_field(bytes, e_shoff, 8) + index * section_header_size);
}

std::uint64_t section_index(const Bytes& bytes, const std::string& name) {
    const std::uint64_t count = little_endian_field(bytes, e_shnum, 2);
    const std::uint64_t names = little_endian_field(bytes, section_header(bytes, little_endian_field(bytes, e_shstrndx, 2)) + sh_offset, 8);
    for (std::uint64_t i = 1; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(names + little_endian_field(bytes, section_header(bytes, i) + sh_name, 4));
        if (name == reinterpret_cast<const char*>(&bytes[at])) return i;
    }
    return 0;
}


struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The address range of a symbol: its size where nm knows it, else up to the
// next higher symbol.
Range symbol_range(const std::string& nm, const std::string& exe, const std::string& symbol) {
    std::istringstream lines(command_output(nm + " -n -S " + exe));
    std::string line;
    Range range;
    bool seen = false;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string word; words >> word;) fields.push_back(word);
        if (fields.size() < 3) continue;
        const std::uint64_t value = std::stoull(fields[0], nullptr, 16);
        if (seen && value > range.start) {
            range.end = value;
            break;
        }
        if (fields.back() == symbol) {
            range.start = value;
            if (fields.size() == 4) {
                range.end = value + std::stoull(fields[1], nullptr, 16);
                break;
            }
            seen = true;
        }
    }
    return range;
}

struct Oracle {
    std::string file;
    std::uint32_t line = 0;
};

Oracle addr2line(const std::string& tool, const std::string& exe, std::uint64_t address) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(address));
    std::string out = command_output(tool + " -e " + exe + " " + hex);
    Oracle oracle;
    const auto colon = out.rfind(':');
    if (colon == std::string::npos) return oracle;
    oracle.file = out.substr(0, colon);
    oracle.line = static_cast<std::uint32_t>(std::strtoul(out.c_str() + colon + 1, nullptr, 10));
    return oracle;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every address in main must name main, and the line a return address
// there belongs to: addr2line's line of the byte before it.
void cross_check_main(const std::string& exe, const std::string& tools_prefix, const std::string& source_file,
                      std::uint64_t moved_by = 0) {
    const FileImage image(file_bytes(exe));
    ASSERT_FALSE(image.empty()) << exe;
    const console::lineinfo::ByteSource& source = image.source();
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_elf(source, object) || console::lineinfo::read_pe(source, object));
    const std::string symbol = tools_prefix.find("mingw") != std::string::npos ? "_main" : "main";
    const Range main_range = symbol_range(tools_prefix + "nm", exe, symbol);
    ASSERT_LT(main_range.start, main_range.end);
    int compared = 0;
    const std::uint64_t step = (main_range.end - main_range.start) / 40 + 1;
    for (std::uint64_t address = main_range.start + 1; address < main_range.end; address += step) {
        console::lineinfo::Location location;
        ASSERT_EQ(console::lineinfo::look_up_in(source, address + moved_by, object.preferred_start + moved_by, location),
                  console::lineinfo::Lookup::done);
        EXPECT_STREQ(location.routine, "main");
        const Oracle oracle = addr2line(tools_prefix + "addr2line", exe, address - 1);
        if (oracle.line == 0) continue;
        EXPECT_EQ(location.line, oracle.line) << std::hex << address;
        EXPECT_TRUE(ends_with(oracle.file, location.file)) << oracle.file << " / " << location.file;
        if (std::string(location.file) == source_file) ++compared;
    }
    EXPECT_GT(compared, 5);
}

TEST(LineInfo, ElfLinesAndRoutinesAgreeWithAddr2line) {
    cross_check_main(MINIBASIC_NATIVE_EXE, "", "interpreter/main.cpp");
}

TEST(LineInfo, ReadsDwarf4LineTables) {
    cross_check_main(DWARF4_FIXTURE, "", "tests/unit/fixtures/dwarf4_program.cpp");
}

TEST(LineInfo, ReadsElf32Files) {
    cross_check_main(ELF32_FIXTURE, "", "tests/unit/fixtures/dwarf4_program.cpp");
}

// Another build's product, which CI always has.
#define REQUIRE_BUILD(exe)                                                          \
    if (file_bytes(exe).empty()) {                                                  \
        if (std::getenv("CI") != nullptr) FAIL() << "the build is missing: " << exe; \
        GTEST_SKIP() << "no build at " << exe;                                      \
    }

TEST(LineInfo, PeLinesAndRoutinesAgreeWithAddr2line) {
    const std::string exe = MINIBASIC_WIN32_EXE;
    REQUIRE_BUILD(exe);
    cross_check_main(exe, "i686-w64-mingw32-", "interpreter/main.cpp");
}

TEST(LineInfo, Aarch64LinesAndRoutinesAgreeWithAddr2line) {
    const std::string exe = MINIBASIC_AARCH64_EXE;
    REQUIRE_BUILD(exe);
    cross_check_main(exe, "aarch64-linux-gnu-", "interpreter/main.cpp");
}

// No address of the code is named after a routine it does not lie in:
// addresses spread over .text and those on both sides of every routine's
// start and end, against the file's own symbol table as objdump reads it.
void cross_check_routines(const std::string& exe, const std::string& tools_prefix) {
    const FileImage image(file_bytes(exe));
    ASSERT_FALSE(image.empty()) << exe;
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_elf(image.source(), object) || console::lineinfo::read_pe(image.source(), object));
    const testing_support::RoutineOracle oracle(tools_prefix, exe);
    ASSERT_FALSE(oracle.empty()) << exe;
    ASSERT_LT(oracle.text_start(), oracle.text_end());
    std::vector<std::uint64_t> addresses;
    const std::uint64_t step = (oracle.text_end() - oracle.text_start()) / 3000 + 1;
    for (std::uint64_t address = oracle.text_start(); address < oracle.text_end(); address += step) addresses.push_back(address);
    // Both sides of at most 1,500 boundaries, spread over them all.
    const std::vector<std::uint64_t> places = oracle.boundaries();
    const std::size_t every = places.size() / 1500 + 1;
    for (std::size_t i = 0; i < places.size(); i += every) {
        const std::uint64_t place = places[i];
        if (place > oracle.text_start() && place <= oracle.text_end()) {
            addresses.push_back(place - 1);
            if (place < oracle.text_end()) addresses.push_back(place);
        }
    }
    int misnamed = 0, named = 0;
    for (const std::uint64_t address : addresses) {
        console::lineinfo::Location location;
        ASSERT_EQ(console::lineinfo::look_up_in(image.source(), address, object.preferred_start, location), console::lineinfo::Lookup::done);
        const std::vector<std::string> names = oracle.routines_at(address);
        // A name longer than the buffer is its first 255 bytes.
        const std::string routine = location.routine;
        const bool right = names.empty() ? routine.empty() : std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return name == routine || (routine.size() == sizeof location.routine - 1 && name.compare(0, routine.size(), routine) == 0);
        });
        named += location.routine[0] != '\0';
        if (!right && ++misnamed <= 10) {
            ADD_FAILURE() << std::hex << "0x" << address << " named \"" << location.routine << "\", lies in "
                          << (names.empty() ? "no routine" : names.front());
        }
    }
    EXPECT_EQ(misnamed, 0) << "of " << addresses.size() << " addresses";
    EXPECT_GT(named, static_cast<int>(addresses.size()) / 2) << "the oracle must name most of the code";
}

TEST(LineInfo, ElfRoutinesAreTheOnesTheAddressesLieIn) { cross_check_routines(MINIBASIC_NATIVE_EXE, ""); }

TEST(LineInfo, Elf32RoutinesAreTheOnesTheAddressesLieIn) { cross_check_routines(ELF32_FIXTURE, ""); }

TEST(LineInfo, PeRoutinesAreTheOnesTheAddressesLieIn) {
    const std::string exe = MINIBASIC_WIN32_EXE;
    REQUIRE_BUILD(exe);
    cross_check_routines(exe, "i686-w64-mingw32-");
}

// And where MinGW's binutils are at hand, the fixture against them now.
TEST(LineInfo, PeFixtureRoutinesAreTheOnesTheAddressesLieIn) {
    if (std::system("i686-w64-mingw32-objdump --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no MinGW binutils here";
    cross_check_routines(PE_FIXTURE, "i686-w64-mingw32-");
}

TEST(LineInfo, Aarch64RoutinesAreTheOnesTheAddressesLieIn) {
    const std::string exe = MINIBASIC_AARCH64_EXE;
    REQUIRE_BUILD(exe);
    cross_check_routines(exe, "aarch64-linux-gnu-");
}

TEST(LineInfo, ImageStartRebasesAddresses) {
    // The same lookups as if the image had been loaded 64 KiB higher.
    cross_check_main(MINIBASIC_NATIVE_EXE, "", "interpreter/main.cpp", 0x10000);
}

// The product's file changed as objcopy or a cut would change it.
std::vector<unsigned char> product_through_objcopy(const std::string& option) {
    const std::string copy = testing::TempDir() + "minibasic-copy-" + std::to_string(getpid());
    if (std::system(("objcopy " + option + " " + std::string(MINIBASIC_NATIVE_EXE) + " " + copy).c_str()) != 0) return {};
    std::vector<unsigned char> bytes = file_bytes(copy);
    std::remove(copy.c_str());
    return bytes;
}

// Why a lookup in the product's code finds nothing, said by its answer.
// A lookup in the product's main, 16 bytes in, of the product's bytes as
// source reads them.
console::lineinfo::Lookup look_up_in_main(const std::vector<unsigned char>& bytes, const console::lineinfo::ByteSource& source,
                                 console::lineinfo::Location& location);

TEST(LineInfo, AFileWithoutReadableLinesSaysWhy) {
    const std::uint64_t main_start = symbol_range("nm", MINIBASIC_NATIVE_EXE, "main").start;
    const auto answer = [&](const std::vector<unsigned char>& bytes, console::lineinfo::Location& location) {
        const FileImage image(bytes);
        return console::lineinfo::look_up_in(image.source(), main_start + 16, 0x400000, location);
    };
    console::lineinfo::Location location;
    EXPECT_EQ(answer(product_through_objcopy("--strip-debug"), location), console::lineinfo::Lookup::no_line_table);
    // Compressed line tables are inflated: the same lines as the product's.
    {
        const std::vector<unsigned char> plain = file_bytes(MINIBASIC_NATIVE_EXE);
        const std::vector<unsigned char> compressed = product_through_objcopy("--compress-debug-sections=zlib");
        console::lineinfo::Location plain_location;
        console::lineinfo::Location compressed_location;
        ASSERT_EQ(look_up_in_main(plain, testing_support::MemorySource(plain.data(), plain.size()), plain_location),
                  console::lineinfo::Lookup::done);
        ASSERT_EQ(look_up_in_main(plain, testing_support::MemorySource(compressed.data(), compressed.size()),
                                  compressed_location),
                  console::lineinfo::Lookup::done);
        EXPECT_NE(plain_location.line, 0u);
        EXPECT_STREQ(compressed_location.file, plain_location.file);
        EXPECT_EQ(compressed_location.line, plain_location.line);
        EXPECT_STREQ(compressed_location.routine, plain_location.routine);
    }
    EXPECT_EQ(answer({}, location), console::lineinfo::Lookup::not_an_object_file);
    EXPECT_EQ(answer(std::vector<unsigned char>(4096, 'x'), location), console::lineinfo::Lookup::not_an_object_file);
    // Cut before its section table: malformed, at the table.
    std::vector<unsigned char> cut = file_bytes(MINIBASIC_NATIVE_EXE);
    const std::uint64_t table = little_endian_field(cut, e_shoff, 8);
    cut.resize(static_cast<std::size_t>(table) + 10);
    EXPECT_EQ(answer(cut, location), console::lineinfo::Lookup::malformed);
    EXPECT_EQ(location.malformed_at, table);
    EXPECT_EQ(answer(file_bytes(MINIBASIC_NATIVE_EXE), location), console::lineinfo::Lookup::done);
    // Another byte order, or another class, is another format.
    namespace elf = testing_support::layout::elf;
    for (const auto& [at, value] : {std::pair<std::size_t, unsigned char>{elf::ei_data, 2}, {elf::ei_class, 3}}) {
        std::vector<unsigned char> other = file_bytes(MINIBASIC_NATIVE_EXE);
        other[at] = value;
        EXPECT_EQ(answer(other, location), console::lineinfo::Lookup::not_an_object_file) << at;
    }
    // A section-name table beyond the section table: malformed at the header.
    std::vector<unsigned char> no_names = file_bytes(MINIBASIC_NATIVE_EXE);
    no_names[e_shstrndx] = no_names[e_shnum];
    no_names[e_shstrndx + 1] = no_names[e_shnum + 1];
    EXPECT_EQ(answer(no_names, location), console::lineinfo::Lookup::malformed);
    EXPECT_EQ(location.malformed_at, 0u);
    // A section claiming more than any file holds: malformed at its header.
    std::vector<unsigned char> endless = file_bytes(MINIBASIC_NATIVE_EXE);
    set_field(endless, {section_header(endless, 3) + sh_size, 8, ~std::uint64_t{0}});
    EXPECT_EQ(answer(endless, location), console::lineinfo::Lookup::malformed);
    EXPECT_EQ(location.malformed_at, section_header(endless, 3));
}

// Section headers as a file may hold them: each row its change, and what
// a lookup in main then answers.
struct SectionEdit {
    const char* name;
    void (*edit)(Bytes&);
    console::lineinfo::Lookup answer;
    bool line;  // main's line is found
    const char* routine = "main";
};

void PrintTo(const SectionEdit& e, std::ostream* out) { *out << e.name; }

class SectionEdits : public testing::TestWithParam<SectionEdit> {};

TEST_P(SectionEdits, AreReadAsTheFormatSays) {
    const SectionEdit& e = GetParam();
    Bytes bytes = file_bytes(MINIBASIC_NATIVE_EXE);
    ASSERT_NE(section_index(bytes, ".debug_line"), 0u);
    console::lineinfo::ObjectFile unchanged;
    ASSERT_TRUE(console::lineinfo::read_elf(testing_support::MemorySource(bytes.data(), bytes.size()), unchanged));
    e.edit(bytes);
    const FileImage image(bytes);
    console::lineinfo::Location location;
    const std::uint64_t main_start = symbol_range("nm", MINIBASIC_NATIVE_EXE, "main").start;
    ASSERT_EQ(console::lineinfo::look_up_in(image.source(), main_start + 16, unchanged.preferred_start, location), e.answer);
    if (e.answer != console::lineinfo::Lookup::done) return;
    EXPECT_STREQ(location.routine, e.routine);
    EXPECT_EQ(location.line != 0, e.line);
}

constexpr std::uint64_t section_type_nobits = 8, section_flag_write = 1;

std::size_t line_table(const Bytes& bytes) { return section_header(bytes, section_index(bytes, ".debug_line")); }

INSTANTIATE_TEST_SUITE_P(
    All, SectionEdits,
    testing::Values(
        // A section of no bytes in the file is no line table, whatever its name.
        SectionEdit{"line_table_of_no_bits", [](Bytes& b) { set_field(b, {line_table(b) + sh_type, 4, section_type_nobits}); },
                    console::lineinfo::Lookup::no_line_table, false},
        // Flags but compression do not change how a section is read.
        SectionEdit{"line_table_writable", [](Bytes& b) { set_field(b, {line_table(b) + sh_flags, 8, section_flag_write}); },
                    console::lineinfo::Lookup::done, true},
        // An empty section may lie at the very end of the file.
        SectionEdit{"empty_line_table_at_the_end",
                    [](Bytes& b) {
                        set_field(b, {line_table(b) + sh_offset, 8, b.size()});
                        set_field(b, {line_table(b) + sh_size, 8, 0});
                    },
                    console::lineinfo::Lookup::no_line_table, false},
        // A section whose range ends at the last offset there is does not wrap.
        SectionEdit{"a_section_up_to_the_last_offset",
                    [](Bytes& b) {
                        const std::uint64_t index = section_index(b, ".comment");
                        if (index == 0) b.clear();  // no such section: no row
                        const std::size_t comment = section_header(b, index);
                        set_field(b, {comment + sh_size, 8, ~std::uint64_t{0} - little_endian_field(b, comment + sh_offset, 8)});
                    },
                    console::lineinfo::Lookup::done, true},
        // The symbols' names in section 1: the first after the empty entry.
        SectionEdit{"symbol_names_in_section_1",
                    [](Bytes& b) {
                        const std::size_t symbols = section_header(b, section_index(b, ".symtab"));
                        const std::size_t names = section_header(b, little_endian_field(b, symbols + sh_link, 4));
                        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(names), section_header_size,
                                    b.begin() + static_cast<std::ptrdiff_t>(section_header(b, 1)));
                        set_field(b, {symbols + sh_link, 4, 1});
                    },
                    console::lineinfo::Lookup::done, true},
        // Symbols whose names a header past the table would hold have none,
        // whatever bytes follow the table.
        SectionEdit{"symbol_names_past_the_table",
                    [](Bytes& b) {
                        const std::size_t symbols = section_header(b, section_index(b, ".symtab"));
                        const std::size_t names = section_header(b, little_endian_field(b, symbols + sh_link, 4));
                        const std::uint64_t count = little_endian_field(b, e_shnum, 2);
                        if (section_header(b, count) != b.size()) b.clear();  // the table must end the file
                        const Bytes copy(b.begin() + static_cast<std::ptrdiff_t>(names),
                                         b.begin() + static_cast<std::ptrdiff_t>(names + section_header_size));
                        b.insert(b.end(), copy.begin(), copy.end());
                        set_field(b, {symbols + sh_link, 4, count});
                    },
                    console::lineinfo::Lookup::done, true, ""}),
    [](const testing::TestParamInfo<SectionEdit>& info) { return std::string(info.param.name); });

// A small ELF64 file written here from the format's definition: its header,
// one load segment at 0x400000, the sections given, a name table and the
// section table last.
struct ElfSection {
    std::string name;
    std::uint32_t type;
    Bytes bytes;
    std::uint32_t link = 0;  // a section's index: 1 is the first given
    std::uint64_t flags = 0;
};

Bytes small_elf(const std::vector<ElfSection>& sections) {
    const auto put = testing_support::put_little_endian;
    Bytes names = {0};
    std::vector<std::uint64_t> name_at, offset_of;
    Bytes contents;
    constexpr std::uint64_t contents_start = 64 + 56;
    for (const ElfSection& section : sections) {
        name_at.push_back(names.size());
        names.insert(names.end(), section.name.begin(), section.name.end());
        names.push_back(0);
        offset_of.push_back(contents_start + contents.size());
        contents.insert(contents.end(), section.bytes.begin(), section.bytes.end());
    }
    const std::uint64_t names_name = names.size();
    for (const char c : std::string(".shstrtab")) names.push_back(static_cast<unsigned char>(c));
    names.push_back(0);
    const std::uint64_t names_offset = contents_start + contents.size();
    const std::uint64_t table = names_offset + names.size();
    const std::uint64_t count = sections.size() + 2;
    Bytes out = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    out.resize(16, 0);
    put(out, 2, 2), put(out, 0x3E, 2), put(out, 1, 4), put(out, 0, 8);  // e_type, e_machine, e_version, e_entry
    put(out, 64, 8), put(out, table, 8), put(out, 0, 4), put(out, 64, 2);  // e_phoff, e_shoff, e_flags, e_ehsize
    put(out, 56, 2), put(out, 1, 2), put(out, 64, 2), put(out, count, 2), put(out, count - 1, 2);
    put(out, 1, 4), put(out, 5, 4), put(out, 0, 8), put(out, 0x400000, 8), put(out, 0x400000, 8);  // PT_LOAD
    put(out, table, 8), put(out, table, 8), put(out, 0x1000, 8);
    out.insert(out.end(), contents.begin(), contents.end());
    out.insert(out.end(), names.begin(), names.end());
    const auto header = [&](std::uint64_t name, std::uint32_t type, std::uint64_t offset, std::uint64_t size, std::uint32_t link,
                            std::uint64_t flags = 0) {
        put(out, name, 4), put(out, type, 4), put(out, flags, 8), put(out, 0, 8);
        put(out, offset, 8), put(out, size, 8), put(out, link, 4), put(out, 0, 4), put(out, 1, 8), put(out, 0, 8);
    };
    header(0, 0, 0, 0, 0);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        header(name_at[i], sections[i].type, offset_of[i], sections[i].bytes.size(), sections[i].link, sections[i].flags);
    }
    header(names_name, 3, names_offset, names.size(), 0);
    return out;
}

constexpr std::uint32_t section_type_progbits = 1, section_type_symtab = 2, section_type_strtab = 3, section_type_note = 7;

// A GNU build-id note of id bytes 1, 2, 3, ...; a .gnu_debuglink of a name,
// its padding to 4 bytes and a CRC.
Bytes build_id_note(std::uint32_t id_size, std::uint32_t bytes_given) {
    Bytes note = {4, 0, 0, 0};
    testing_support::put_little_endian(note, id_size, 4);
    note.insert(note.end(), {3, 0, 0, 0, 'G', 'N', 'U', 0});
    for (std::uint32_t i = 0; i < bytes_given; ++i) note.push_back(static_cast<unsigned char>(i + 1));
    return note;
}

Bytes debuglink(const std::string& name, bool with_crc = true) {
    Bytes link(name.begin(), name.end());
    link.push_back(0);
    while (link.size() % 4 != 0) link.push_back(0);
    if (with_crc) link.insert(link.end(), {0x78, 0x56, 0x34, 0x12});
    return link;
}

// What the ELF reader takes of a program's notes for its debug file: each
// row its sections, the build id's size (its bytes are 1, 2, ...) and the
// debuglink's name (its CRC 0x12345678).
struct DebugFileNames {
    const char* name;
    std::vector<ElfSection> sections;
    std::uint32_t build_id_size;
    const char* debuglink;
};

void PrintTo(const DebugFileNames& d, std::ostream* out) { *out << d.name; }

class DebugFileNotes : public testing::TestWithParam<DebugFileNames> {};

TEST_P(DebugFileNotes, AreReadAsTheFormatSays) {
    const DebugFileNames& d = GetParam();
    const Bytes bytes = small_elf(d.sections);
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_elf(testing_support::MemorySource(bytes.data(), bytes.size()), object));
    EXPECT_EQ(object.preferred_start, 0x400000u);
    ASSERT_EQ(object.build_id_size, d.build_id_size);
    for (std::uint32_t i = 0; i < d.build_id_size; ++i) EXPECT_EQ(object.build_id[i], i + 1) << i;
    EXPECT_STREQ(object.debuglink, d.debuglink);
    if (d.debuglink[0] != '\0') {
        EXPECT_EQ(object.debuglink_crc, 0x12345678u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, DebugFileNotes,
    testing::Values(
        DebugFileNames{"build_id_of_20_bytes", {{".note.gnu.build-id", section_type_note, build_id_note(20, 20)}}, 20, ""},
        DebugFileNames{"build_id_of_1_byte", {{".note.gnu.build-id", section_type_note, build_id_note(1, 1)}}, 1, ""},
        DebugFileNames{"build_id_of_64_bytes", {{".note.gnu.build-id", section_type_note, build_id_note(64, 64)}}, 64, ""},
        DebugFileNames{"build_id_of_65_bytes", {{".note.gnu.build-id", section_type_note, build_id_note(65, 65)}}, 0, ""},
        DebugFileNames{"build_id_cut_by_its_section", {{".note.gnu.build-id", section_type_note, build_id_note(20, 19)}}, 0, ""},
        DebugFileNames{"build_id_in_no_note", {{".note.gnu.build-id", section_type_progbits, build_id_note(20, 20)}}, 0, ""},
        DebugFileNames{"debuglink", {{".gnu_debuglink", section_type_progbits, debuglink("m.debug")}}, 0, "m.debug"},
        // "abcd" and its NUL end at 5: the CRC is at 8, not 4.
        DebugFileNames{"debuglink_padded_by_three", {{".gnu_debuglink", section_type_progbits, debuglink("abcd")}}, 0, "abcd"},
        DebugFileNames{"debuglink_without_its_crc", {{".gnu_debuglink", section_type_progbits, debuglink("m.debug", false)}}, 0, ""},
        DebugFileNames{"debuglink_of_no_name", {{".gnu_debuglink", section_type_progbits, debuglink("")}}, 0, ""}),
    [](const testing::TestParamInfo<DebugFileNames>& info) { return std::string(info.param.name); });

// A version 4 line table of one file, m.cpp: line 10 (1 advanced by
// line_advance, one SLEB byte) from 0x401000 to 0x401010, its program at
// program_at (after padding of the header's) or last, and zeros after it
// (an extended opcode of no length, which ends it) to the size asked; and
// that table kept compressed (SHF_COMPRESSED).
Bytes line_table_of_size(std::size_t size, std::size_t program_at = 0, unsigned char line_advance = 9) {
    const auto put = testing_support::put_little_endian;
    Bytes program = {0, 9, 2};
    put(program, 0x401000, 8);
    program.insert(program.end(), {3, line_advance, 1, 2, 0x10, 0, 1, 1});  // the line, a row, 16 bytes on, the end
    Bytes header = {1, 1, 1, static_cast<unsigned char>(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 'm', '.', 'c', 'p', 'p', 0, 0, 0, 0, 0};
    constexpr std::size_t fixed = 4 + 2 + 4;  // the lengths and the version
    const std::size_t padding = (program_at != 0 ? program_at : size - program.size()) - fixed - header.size();
    header.resize(header.size() + padding, 0);
    Bytes table;
    put(table, size - 4, 4);
    put(table, 4, 2);
    put(table, header.size(), 4);
    table.insert(table.end(), header.begin(), header.end());
    table.insert(table.end(), program.begin(), program.end());
    table.resize(size, 0);
    return table;
}

ElfSection compressed(const char* name, const Bytes& table) {
    constexpr std::uint64_t zlib = 1, section_flag_compressed = 0x800;
    return ElfSection{name, section_type_progbits, testing_support::compressed_section(table, true, zlib, table.size()), 0,
                      section_flag_compressed};
}

// A lookup at 0x401008 in the small ELF file of these sections.
struct SmallElfLookup {
    console::lineinfo::Lookup answer;
    console::lineinfo::Location location;
    std::size_t file_size;
};

SmallElfLookup look_up_in_small_elf(const std::vector<ElfSection>& sections) {
    const Bytes bytes = small_elf(sections);
    const testing_support::MemorySource source(bytes.data(), bytes.size());
    SmallElfLookup found{console::lineinfo::Lookup::done, {}, bytes.size()};
    found.answer = console::lineinfo::look_up_in(source, 0x401008, 0x400000, found.location);
    return found;
}

// A row of line 0, a compiler's "no line", names its file without a line:
// the report's line says " of m.cpp", never "line 0"; beside it, line 10.
TEST(LineInfo, ARowOfLineZeroNamesItsFileWithoutALine) {
    const struct {
        unsigned char line_advance;
        const char* shown;
    } rows[] = {{9, "  $00401008 line 10 of m.cpp"}, {0x7F, "  $00401008 of m.cpp"}};
    for (const auto& row : rows) {
        const Bytes bytes = small_elf({{".debug_line", section_type_progbits, line_table_of_size(64, 0, row.line_advance)}});
        const char* folder = std::getenv("TMPDIR");
        std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/minibasic-line-0-XXXXXX";
        const int fd = ::mkstemp(path.data());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        // The lookup as the report makes it, the file at hand the program's.
        testing_support::scripted::reset();
        testing_support::scripted::state().module_path = path;
        testing_support::scripted::state().image_start = 0x400000;
        testing_support::scripted::state().headers.assign(bytes.begin(), bytes.begin() + 64);
        char text[console::max_backtrace_line + 1];
        console::format_backtrace_line(text, 0x401008, console::BacktraceForm::detailed);
        ::unlink(path.c_str());
        testing_support::scripted::reset();
        EXPECT_STREQ(text, row.shown);
    }
}

// The line program that the index names, where it names one, gives the
// same line and file as a run of every line program, for addresses all
// over the product's code: every function's, a few bytes apart.
void index_agrees_with_every_unit(const std::string& nm, const std::string& exe) {
    const std::vector<unsigned char> bytes = file_bytes(exe);
    const testing_support::MemorySource source(bytes.data(), bytes.size());
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_elf(source, object));
    ASSERT_NE(object.debug_aranges.size, 0u) << "the product has no index";
    std::istringstream lines(command_output(nm + " -S --defined-only " + exe));
    int compared = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, size, type, name;
        if (!(fields >> address >> size >> type >> name) || (type != "T" && type != "t")) continue;
        const std::uint64_t start = std::stoull(address, nullptr, 16), length = std::stoull(size, nullptr, 16);
        for (std::uint64_t at = start + 1; at < start + length; at += 97) {
            std::uint32_t indexed_line = 0, scanned_line = 0;
            char indexed_file[256], scanned_file[256];
            console::lineinfo::find_source_line(source, object, at, indexed_line, indexed_file, sizeof indexed_file,
                                                console::lineinfo::LineSearch::indexed);
            console::lineinfo::find_source_line(source, object, at, scanned_line, scanned_file, sizeof scanned_file,
                                                console::lineinfo::LineSearch::every_unit);
            ASSERT_EQ(indexed_line, scanned_line) << std::hex << at << " in " << name;
            ASSERT_STREQ(indexed_file, scanned_file) << std::hex << at << " in " << name;
            ++compared;
        }
    }
    EXPECT_GT(compared, 500);
}

TEST(LineInfo, TheIndexedUnitGivesWhatEveryUnitGives) { index_agrees_with_every_unit("nm", MINIBASIC_NATIVE_EXE); }

TEST(LineInfo, TheIndexedUnitGivesWhatEveryUnitGivesOnAarch64) {
    REQUIRE_BUILD(MINIBASIC_AARCH64_EXE);
    index_agrees_with_every_unit("aarch64-linux-gnu-nm", MINIBASIC_AARCH64_EXE);
}

// A version 4 line unit of one file and one row, its line at address, to
// address + 16; an empty directory list.
Bytes line_unit(std::uint64_t address, unsigned char line_advance, const std::string& name) {
    const auto put = testing_support::put_little_endian;
    Bytes program = {0, 9, 2};
    put(program, address, 8);
    program.insert(program.end(), {3, line_advance, 1, 2, 0x10, 0, 1, 1});
    Bytes header = {1, 1, 1, static_cast<unsigned char>(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0};
    header.insert(header.end(), name.begin(), name.end());
    header.insert(header.end(), {0, 0, 0, 0, 0});
    Bytes unit;
    put(unit, 2 + 4 + header.size() + program.size(), 4);
    put(unit, 4, 2);
    put(unit, header.size(), 4);
    unit.insert(unit.end(), header.begin(), header.end());
    unit.insert(unit.end(), program.begin(), program.end());
    return unit;
}

void put_uleb128(Bytes& out, std::uint64_t value) {
    do {
        const auto byte = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        out.push_back(static_cast<unsigned char>(byte | (value != 0 ? 0x80 : 0)));
    } while (value != 0);
}

// .debug_aranges of one version 2 set: the unit at info_offset holds
// 0x401000 to 0x401010.
Bytes aranges_of(std::uint64_t info_offset, std::uint32_t claimed_length = 44) {
    const auto put = testing_support::put_little_endian;
    Bytes set;
    put(set, claimed_length, 4);
    put(set, 2, 2);
    put(set, info_offset, 4);
    set.insert(set.end(), {8, 0, 0, 0, 0, 0});  // address and segment sizes, padding to 16
    put(set, 0x401000, 8);
    put(set, 0x10, 8);
    put(set, 0, 8);
    put(set, 0, 8);
    return set;
}

// .debug_info of one version 4 unit whose first entry (abbreviation 1) has
// a name of the value bytes given and then its DW_AT_stmt_list; info_of's
// name is a string.
Bytes info_with(const Bytes& name_value, std::uint64_t statement_list) {
    const auto put = testing_support::put_little_endian;
    Bytes entry = {1};
    entry.insert(entry.end(), name_value.begin(), name_value.end());
    put(entry, statement_list, 4);
    Bytes unit;
    put(unit, 2 + 4 + 1 + entry.size(), 4);
    put(unit, 4, 2);
    put(unit, 0, 4);  // abbreviations at 0
    unit.push_back(8);
    unit.insert(unit.end(), entry.begin(), entry.end());
    return unit;
}

Bytes info_of(std::uint64_t statement_list) { return info_with({'u', 0}, statement_list); }

// .debug_aranges of one version 2 set of 64-bit offsets.
Bytes aranges_of_64(std::uint64_t info_offset) {
    const auto put = testing_support::put_little_endian;
    Bytes set;
    put(set, 0xFFFFFFFF, 4);
    put(set, 2 + 8 + 2 + 8 + 32, 8);
    put(set, 2, 2);
    put(set, info_offset, 8);
    set.insert(set.end(), {8, 0});
    set.insert(set.end(), 8, 0);  // padding to 32, a multiple of twice the address size, from the set's start
    put(set, 0x401000, 8);
    put(set, 0x10, 8);
    put(set, 0, 8);
    put(set, 0, 8);
    return set;
}

// .debug_abbrev: abbreviation 2 first (another kind of entry), then 1, a
// compile unit: DW_AT_name of form_before, DW_AT_stmt_list of its form.
Bytes abbreviations_of(std::uint64_t form_before = 0x08, std::uint64_t list_form = 0x17) {
    return {2, 0x2E, 0, 0x03, 0x08, 0, 0,
            1, 0x11, 1, 0x03, static_cast<unsigned char>(form_before), 0x10, static_cast<unsigned char>(list_form), 0, 0, 0};
}

// The index leads to one line program, which alone is run where it holds
// the address; where the index is missing, damaged or leads nowhere, every
// program is, as without one. Here two units hold 0x401008: the first (line
// 5 of a.cpp) from 0x401004, the second (line 10 of m.cpp) from 0x401000;
// a run of every unit takes the higher row, the first's.
struct IndexCase {
    const char* name;
    std::vector<ElfSection> index;
    std::uint32_t line;
    const char* file;
};

void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

class IndexedLookups : public testing::TestWithParam<IndexCase> {};

const Bytes first_unit = line_unit(0x401004, 4, "a.cpp");
const Bytes two_units = [] {
    Bytes both = first_unit;
    const Bytes second = line_unit(0x401000, 9, "m.cpp");
    both.insert(both.end(), second.begin(), second.end());
    const Bytes elsewhere = line_unit(0x402000, 1, "z.cpp");
    both.insert(both.end(), elsewhere.begin(), elsewhere.end());
    return both;
}();
const std::uint64_t second_unit_at = first_unit.size();
const std::uint64_t third_unit_at = 2 * first_unit.size();

std::vector<ElfSection> index_sections(const Bytes& aranges, const Bytes& info, const Bytes& abbrev) {
    return {{".debug_aranges", section_type_progbits, aranges}, {".debug_info", section_type_progbits, info},
            {".debug_abbrev", section_type_progbits, abbrev}};
}

TEST_P(IndexedLookups, RunTheProgramItNamesOrEveryOne) {
    const IndexCase& c = GetParam();
    std::vector<ElfSection> sections = c.index;
    sections.push_back({".debug_line", section_type_progbits, two_units});
    const SmallElfLookup found = look_up_in_small_elf(sections);
    ASSERT_EQ(found.answer, console::lineinfo::Lookup::done);
    EXPECT_EQ(found.location.line, c.line);
    EXPECT_STREQ(found.location.file, c.file);
}

INSTANTIATE_TEST_SUITE_P(
    All, IndexedLookups,
    testing::Values(
        IndexCase{"the_index_names_the_second", index_sections(aranges_of(0), info_of(second_unit_at), abbreviations_of()), 10, "m.cpp"},
        IndexCase{"no_index", {}, 5, "a.cpp"},
        IndexCase{"a_unit_that_holds_no_row_for_it", index_sections(aranges_of(0), info_of(third_unit_at), abbreviations_of()), 5, "a.cpp"},
        IndexCase{"a_set_longer_than_its_section", index_sections(aranges_of(0, 45), info_of(second_unit_at), abbreviations_of()), 5, "a.cpp"},
        IndexCase{"a_unit_past_the_info", index_sections(aranges_of(100), info_of(second_unit_at), abbreviations_of()), 5, "a.cpp"},
        IndexCase{"a_line_program_past_its_section", index_sections(aranges_of(0), info_of(1u << 20), abbreviations_of()), 5, "a.cpp"},
        IndexCase{"a_form_this_reader_does_not_know", index_sections(aranges_of(0), info_of(second_unit_at), abbreviations_of(0x7F)), 5, "a.cpp"},
        IndexCase{"a_list_of_another_form", index_sections(aranges_of(0), info_of(second_unit_at), abbreviations_of(0x08, 0x0B)), 5, "a.cpp"},
        IndexCase{"a_form_of_one_byte_this_reader_does_not_know",
                  index_sections(aranges_of(0), info_with(Bytes{0x42}, second_unit_at), abbreviations_of(0x7F)), 5, "a.cpp"},
        IndexCase{"an_indirect_form_of_an_implicit_constant",
                  index_sections(aranges_of(0), info_with(Bytes{0x21}, second_unit_at), abbreviations_of(0x16)), 5, "a.cpp"},
        IndexCase{"an_index_of_64_bit_offsets", index_sections(aranges_of_64(0), info_of(second_unit_at), abbreviations_of()), 10, "m.cpp"}),
    [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// The unit's first entry with an attribute of every form the reader knows
// before its DW_AT_stmt_list: each value passed over as its form and the
// unit say (addresses of 8 bytes, offsets of 4 or 8, the version's
// ref_addr), so that the index names the second unit. A form passed over
// by a wrong size shifts the list's offset and the lookup falls back to
// every unit, whose answer is the first unit's.
struct UnitHeaderForm {
    const char* name;
    std::uint16_t version;
    bool offset64;
    std::uint8_t unit_type;  // version 5
};

void PrintTo(const UnitHeaderForm& f, std::ostream* out) { *out << f.name; }

class EveryForm : public testing::TestWithParam<UnitHeaderForm> {};

TEST_P(EveryForm, IsPassedOverByItsSize) {
    const UnitHeaderForm& f = GetParam();
    const auto put = testing_support::put_little_endian;
    const std::size_t offset_size = f.offset64 ? 8 : 4;
    const std::size_t ref_addr_size = f.version <= 2 ? 8 : offset_size;
    // form, then its value's bytes; 0x08 where a value is bytes, a LEB128
    // of one byte where one is read instead, so that no shift evens out.
    const auto fill = [](std::size_t n) { return Bytes(n, 0x08); };
    const auto join_all = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const std::vector<std::pair<std::uint64_t, Bytes>> values = {
        {0x01, fill(8)}, {0x03, join_all({{3, 0}, fill(3)})}, {0x04, join_all({{2, 0, 0, 0}, fill(2)})},
        {0x05, fill(2)}, {0x06, fill(4)}, {0x07, fill(8)}, {0x08, {'a', 'b', 'c', 0}},
        {0x09, join_all({{0xC8, 0x01}, fill(200)})}, {0x0A, join_all({{4}, fill(4)})}, {0x0B, fill(1)},
        {0x0C, fill(1)}, {0x0D, {0xB8, 0x7E}}, {0x0E, fill(offset_size)}, {0x0F, {0xAC, 0x02}},
        {0x10, fill(ref_addr_size)}, {0x11, fill(1)}, {0x12, fill(2)}, {0x13, fill(4)}, {0x14, fill(8)},
        {0x15, {0xE8, 0x07}}, {0x16, join_all({{0x0B}, fill(1)})}, {0x17, fill(offset_size)},
        {0x18, join_all({{2}, fill(2)})}, {0x19, {}}, {0x1A, {0x81, 0x01}}, {0x1B, {5}}, {0x1C, fill(4)},
        {0x1D, fill(offset_size)}, {0x1E, fill(16)}, {0x1F, fill(offset_size)}, {0x20, fill(8)}, {0x21, {}},
        {0x22, {0x81, 0x01}}, {0x23, {0x81, 0x01}}, {0x24, fill(8)}, {0x25, fill(1)}, {0x26, fill(2)},
        {0x27, fill(3)}, {0x28, fill(4)}, {0x29, fill(1)}, {0x2A, fill(2)}, {0x2B, fill(3)}, {0x2C, fill(4)},
        {0x1F01, {0x81, 0x01}}, {0x1F02, {0x81, 0x01}}, {0x1F20, fill(offset_size)}, {0x1F21, fill(offset_size)}};
    // One lookup a form, its value followed by a field of four bytes and
    // then the list: a value passed over by a wrong size shifts the list,
    // and nothing after it takes the shift up again.
    for (const auto& [form, value] : values) {
        Bytes abbrev = {1, 0x11, 1};
        put_uleb128(abbrev, 0x2001);
        put_uleb128(abbrev, form);
        if (form == 0x21) abbrev.insert(abbrev.end(), {0xB8, 0x7E});  // implicit_const's value
        abbrev.insert(abbrev.end(), {0x3A, 0x06, 0x10, 0x17, 0, 0, 0});  // DW_AT_decl_file, data4
        Bytes entry = {1};
        entry.insert(entry.end(), value.begin(), value.end());
        entry.insert(entry.end(), {0x08, 0x08, 0x08, 0x08});
        put(entry, second_unit_at, offset_size);
        Bytes header;
        put(header, f.version, 2);
        if (f.version >= 5) {
            header.push_back(f.unit_type);
            header.push_back(8);
            put(header, 0, offset_size);
            if (f.unit_type == 4) put(header, 0x1122334455667788, 8);  // a skeleton's id
        } else {
            put(header, 0, offset_size);
            header.push_back(8);
        }
        Bytes info;
        if (f.offset64) {
            put(info, 0xFFFFFFFF, 4);
            put(info, header.size() + entry.size(), 8);
        } else {
            put(info, header.size() + entry.size(), 4);
        }
        info.insert(info.end(), header.begin(), header.end());
        info.insert(info.end(), entry.begin(), entry.end());
        std::vector<ElfSection> sections = index_sections(aranges_of(0), info, abbrev);
        sections.push_back({".debug_line", section_type_progbits, two_units});
        const SmallElfLookup found = look_up_in_small_elf(sections);
        ASSERT_EQ(found.answer, console::lineinfo::Lookup::done);
        EXPECT_EQ(found.location.line, 10u) << "form " << form;
        EXPECT_STREQ(found.location.file, "m.cpp") << "form " << form;
    }
}

INSTANTIATE_TEST_SUITE_P(All, EveryForm,
                         testing::Values(UnitHeaderForm{"version_2", 2, false, 0}, UnitHeaderForm{"version_3", 3, false, 0},
                                         UnitHeaderForm{"version_4", 4, false, 0},
                                         UnitHeaderForm{"version_4_offsets_64", 4, true, 0},
                                         UnitHeaderForm{"version_5_compile", 5, false, 1},
                                         UnitHeaderForm{"version_5_partial_offsets_64", 5, true, 3},
                                         UnitHeaderForm{"version_5_skeleton", 5, false, 4}),
                         [](const testing::TestParamInfo<UnitHeaderForm>& info) { return std::string(info.param.name); });

// A routine or file name that holds a control (an escape sequence, a line
// end, a C1 control in UTF-8) is none the report shows; printable UTF-8 is.
TEST(LineInfo, NamesThatHoldAControlAreNone) {
    const struct {
        std::string routine, file, shown_routine, shown_file;
    } rows[] = {{"f\xc3\xa9", "m\xc3\xa9.cpp", "f\xc3\xa9", "m\xc3\xa9.cpp"},
                {"\x1b[2Jf", "m\n.cpp", "", ""},
                {"f\xc2\x9b", "m\x7f.cpp", "", ""}};
    for (const auto& row : rows) {
        Bytes symbol(24, 0);
        symbol[0] = 1;     // st_name
        symbol[4] = 0x12;  // st_info: a global function
        symbol[6] = 1;     // st_shndx
        set_field(symbol, {8, 8, 0x401000});
        set_field(symbol, {16, 8, 0x10});
        Bytes names = {0};
        names.insert(names.end(), row.routine.begin(), row.routine.end());
        names.push_back(0);
        const SmallElfLookup found = look_up_in_small_elf(
            {{".debug_line", section_type_progbits, line_unit(0x401000, 9, row.file)},
             {".symtab", section_type_symtab, symbol, 3}, {".strtab", section_type_strtab, names}});
        ASSERT_EQ(found.answer, console::lineinfo::Lookup::done);
        EXPECT_EQ(found.location.routine, row.shown_routine);
        EXPECT_EQ(found.location.file, row.shown_file);
        EXPECT_EQ(found.location.line, 10u);
    }
}

// A file of the bytes given, then of filler bytes up to a size it claims:
// what a crafted file of gigabytes gives, without the memory. Counts the
// bytes read.
class FilledSource final : public console::lineinfo::ByteSource {
public:
    FilledSource(const Bytes& bytes, std::uint64_t size, unsigned char filler) : bytes_(bytes), size_(size), filler_(filler) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        if (offset > size_ || size > size_ - offset) return false;
        bytes_read_ += size;
        auto* out = static_cast<unsigned char*>(buffer);
        for (std::uint32_t i = 0; i < size; ++i) out[i] = offset + i < bytes_.size() ? bytes_[offset + i] : filler_;
        return true;
    }
    std::uint64_t bytes_read() const { return bytes_read_; }

private:
    const Bytes& bytes_;
    std::uint64_t size_;
    unsigned char filler_;
    mutable std::uint64_t bytes_read_ = 0;
};

// However large a section the file claims, a lookup reads and scans at most
// a fixed amount of it: a symbol table of a gigabyte of symbols that hold
// the address, a line table of one unit of a gigabyte of rows
// (DW_LNS_copy), each placed last in its file.
TEST(LineInfo, ASectionOfAGigabyteCostsABoundedRead) {
    const std::uint64_t gigabyte = std::uint64_t{1} << 30;
    Bytes symbol(24, 0x01);
    const auto put = testing_support::put_little_endian;
    Bytes unit;
    put(unit, gigabyte, 4);
    put(unit, 4, 2);
    put(unit, 19, 4);
    unit.insert(unit.end(), {1, 1, 1, static_cast<unsigned char>(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0});
    const struct {
        const char* section;
        std::uint32_t type;
        Bytes start;
        unsigned char filler;
    } rows[] = {{".symtab", section_type_symtab, {}, 0x12}, {".debug_line", section_type_progbits, unit, 0x01}};
    for (const auto& row : rows) {
        std::vector<ElfSection> sections = {{".strtab", section_type_strtab, {0}}, {row.section, row.type, row.start, 1}};
        if (row.type == section_type_symtab) sections.push_back({".debug_line", section_type_progbits, line_unit(0x401000, 9, "m.cpp")});
        Bytes bytes = small_elf(sections);
        const std::uint64_t index = section_index(bytes, row.section);
        // The section moved past the section table, to the file's end.
        set_field(bytes, {section_header(bytes, index) + sh_offset, 8, bytes.size()});
        set_field(bytes, {section_header(bytes, index) + sh_size, 8, gigabyte});
        bytes.insert(bytes.end(), row.start.begin(), row.start.end());
        const FilledSource source(bytes, bytes.size() + gigabyte, row.filler);
        console::lineinfo::Location location;
        EXPECT_NE(console::lineinfo::look_up_in(source, 0x401008, 0x400000, location), console::lineinfo::Lookup::malformed);
        EXPECT_LT(source.bytes_read(), std::uint64_t{20} << 20) << row.section;
    }
}

// Compressed line sections are inflated into the reader's room of 512 KiB,
// one after the other, and read there to their last byte: sections that
// fill the room are read, ones a byte larger are none.
TEST(LineInfo, CompressedLineSectionsAreReadUpToTheReadersRoom) {
    constexpr std::size_t room = 512 * 1024;
    using console::lineinfo::Lookup;
    const struct {
        std::size_t lines, strings;  // inflated sizes; 0: no .debug_line_str
    } sizes[] = {{200, 0}, {room, 0}, {room + 1, 0}, {200, room - 200}, {200, room - 199}};
    for (const auto& [lines, strings] : sizes) {
        std::vector<ElfSection> sections = {compressed(".debug_line", line_table_of_size(lines))};
        if (strings != 0) sections.push_back(compressed(".debug_line_str", Bytes(strings, 'x')));
        const SmallElfLookup found = look_up_in_small_elf(sections);
        ASSERT_LT(found.file_size, room / 100);
        const bool fits = lines + strings <= room;
        EXPECT_EQ(found.answer, fits ? Lookup::done : Lookup::no_line_table) << lines << " " << strings;
        EXPECT_EQ(found.location.line, fits ? 10u : 0u) << lines << " " << strings;
        EXPECT_STREQ(found.location.file, fits ? "m.cpp" : "") << lines << " " << strings;
    }
}

// And a read anywhere in the inflated bytes is made, however many times
// the file they are: the program first, in the middle, at twice the
// file's size from the end, and last.
TEST(LineInfo, AnInflatedLineTableIsReadWherever) {
    constexpr std::size_t size = 256 * 1024;
    const std::size_t file_size = look_up_in_small_elf({compressed(".debug_line", line_table_of_size(size))}).file_size;
    ASSERT_LT(3 * file_size, size);
    for (const std::size_t program_at : {std::size_t{100}, size / 2, size - 2 * file_size - 128, size - 40}) {
        const SmallElfLookup found = look_up_in_small_elf({compressed(".debug_line", line_table_of_size(size, program_at))});
        EXPECT_EQ(found.answer, console::lineinfo::Lookup::done) << program_at;
        EXPECT_EQ(found.location.line, 10u) << program_at;
        EXPECT_STREQ(found.location.file, "m.cpp") << program_at;
    }
    // Inflated as far as it is read, a section at a time, to its very end:
    // sizes about the steps it grows by (4 KiB first, fourfold after).
    for (const std::size_t small : {std::size_t{4096}, std::size_t{4097}, std::size_t{10000}, std::size_t{16384},
                                    std::size_t{16385}, std::size_t{70000}}) {
        const SmallElfLookup found = look_up_in_small_elf({compressed(".debug_line", line_table_of_size(small))});
        EXPECT_EQ(found.location.line, 10u) << small;
        EXPECT_STREQ(found.location.file, "m.cpp") << small;
    }
}

// A stream cut far past its start gives no line when the lookup reads that
// far: never the bytes an earlier lookup left in the room. The table's
// padding is made of bytes that do not compress, so that the cut lies deep
// in the stream.
TEST(LineInfo, AStreamCutPastItsStartGivesNoOlderLookupsBytes) {
    constexpr std::size_t size = 70000;
    Bytes table = line_table_of_size(size);
    std::uint32_t state = 12345;
    for (std::size_t i = 40; i + 64 < size; ++i) {  // the header's padding, which the reader passes over
        state = state * 1103515245u + 12345u;
        table[i] = static_cast<unsigned char>(state >> 24);
    }
    const SmallElfLookup good = look_up_in_small_elf({compressed(".debug_line", table)});
    ASSERT_EQ(good.location.line, 10u);
    ElfSection cut = compressed(".debug_line", table);
    ASSERT_GT(cut.bytes.size(), 60000u) << "the stream must be long";
    cut.bytes.resize(cut.bytes.size() * 9 / 10);
    const SmallElfLookup found = look_up_in_small_elf({cut});
    EXPECT_EQ(found.location.line, 0u);
    EXPECT_STREQ(found.location.file, "");
}

// A compressed section whose stream stops, flushed, once it has given the
// first `given` bytes of contents: an inflation ends there, whatever steps
// it takes.
ElfSection compressed_up_to(const char* name, const Bytes& contents, std::size_t given) {
    ElfSection section = compressed(name, {});
    constexpr std::uint32_t zlib = 1;
    section.bytes = testing_support::compression_header(true, zlib, contents.size());
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
    Bytes out(compressBound(static_cast<uLong>(given)) + 64);
    stream.next_in = const_cast<unsigned char*>(contents.data());
    stream.avail_in = static_cast<uInt>(given);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(stream.avail_in, 0u);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    section.bytes.insert(section.bytes.end(), out.begin(), out.end());
    return section;
}

// Nor the window read before, taken again: a program read in windows of
// 256 bytes whose stream stops past 4 KiB. Its last window before 4 KiB
// ends one sequence and starts the one of the address, which goes on past
// the stop: no reader can end that sequence, so no line can be found, but
// the window read again in place of the next would end it past the address.
TEST(LineInfo, AStreamCutInAProgramGivesNoLineFromTheWindowBefore) {
    const auto put = testing_support::put_little_endian;
    constexpr std::size_t window = 256, boundary = 4096, stop = 8000;
    constexpr std::uint64_t first = 0x500000, second = 0x402000;
    constexpr std::size_t ended_rows = 100, started_rows = window - ended_rows - 3 - 11;
    constexpr std::uint64_t address = second + started_rows + ended_rows / 2;
    constexpr unsigned char one_byte_on = 32;  // a row, the address 1 on, the line as it is
    const auto set_address = [&](Bytes& bytes, std::uint64_t at) {
        bytes.insert(bytes.end(), {0, 9, 2});
        put(bytes, at, 8);
    };
    Bytes table = line_table_of_size(64);  // its header, with m.cpp, and a program of its own
    table.resize(4 + 2 + 4 + table[6]);
    set_address(table, first);
    table.resize(boundary - window + ended_rows, one_byte_on);
    table.insert(table.end(), {0, 1, 1});
    set_address(table, second);
    ASSERT_EQ(table.size() + started_rows, boundary);
    table.resize(3 * stop, one_byte_on);  // the second sequence, past the address and the stop
    table.insert(table.end(), {0, 1, 1});
    for (int i = 0; i < 4; ++i) table[i] = static_cast<unsigned char>((table.size() - 4) >> (8 * i));
    const auto look_up = [](const ElfSection& section) {
        const Bytes bytes = small_elf({section});
        console::lineinfo::Location location;
        console::lineinfo::look_up_in(testing_support::MemorySource(bytes.data(), bytes.size()), address, 0x400000,
                                      location);
        return location;
    };
    const console::lineinfo::Location whole = look_up(compressed(".debug_line", table));
    ASSERT_EQ(whole.line, 1u);
    ASSERT_STREQ(whole.file, "m.cpp");
    const console::lineinfo::Location found = look_up(compressed_up_to(".debug_line", table, stop));
    EXPECT_EQ(found.line, 0u);
    EXPECT_STREQ(found.file, "");
}

// Program headers cut by the file's end: malformed there.
TEST(LineInfo, ProgramHeadersCutByTheFilesEndAreMalformed) {
    Bytes bytes = small_elf({});
    console::lineinfo::ObjectFile whole;
    ASSERT_TRUE(console::lineinfo::read_elf(testing_support::MemorySource(bytes.data(), bytes.size()), whole));
    const std::uint64_t cut_at = bytes.size() - 20;
    set_field(bytes, {testing_support::layout::elf64::e_phoff, 8, cut_at});
    console::lineinfo::ObjectFile object;
    EXPECT_FALSE(console::lineinfo::read_elf(testing_support::MemorySource(bytes.data(), bytes.size()), object));
    EXPECT_TRUE(object.malformed);
    EXPECT_EQ(object.malformed_at, cut_at);
}

// A symbol table without a function at the address names no routine,
// whatever the first bytes of its names are.
TEST(LineInfo, AnAddressInNoFunctionIsInNoRoutine) {
    Bytes symbol(24, 0);
    symbol[0] = 1;     // st_name: "f"
    symbol[4] = 0x12;  // st_info: a global function
    symbol[6] = 1;     // st_shndx
    set_field(symbol, {8, 8, 0x401000});   // st_value
    set_field(symbol, {16, 8, 0x10});      // st_size
    const Bytes bytes = small_elf({{".symtab", section_type_symtab, symbol, 2}, {".strtab", section_type_strtab, {'X', 'f', 0}}});
    const testing_support::MemorySource source(bytes.data(), bytes.size());
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_elf(source, object));
    char name[32] = "unset";
    console::lineinfo::elf_routine_name(source, object, 0x401008, name, sizeof name);
    EXPECT_STREQ(name, "f");
    console::lineinfo::elf_routine_name(source, object, 0x401010, name, sizeof name);
    EXPECT_STREQ(name, "");
}

// A function's section index is st_shndx's two bytes, whatever st_other
// beside them holds: one in section 256, and one of a default other, are
// named; an undefined one (index 0) is none.
TEST(LineInfo, AFunctionsSectionIsItsIndexOfTwoBytes) {
    for (const auto& [other, low, high, named] : {std::tuple{0, 0, 1, "f"}, std::tuple{3, 1, 0, "f"}, std::tuple{3, 0, 0, ""}}) {
        Bytes symbol(24, 0);
        symbol[0] = 1;     // st_name: "f"
        symbol[4] = 0x12;  // st_info: a global function
        symbol[5] = static_cast<unsigned char>(other);
        symbol[6] = static_cast<unsigned char>(low);
        symbol[7] = static_cast<unsigned char>(high);
        set_field(symbol, {8, 8, 0x401000});
        set_field(symbol, {16, 8, 0x10});
        const Bytes bytes = small_elf({{".symtab", section_type_symtab, symbol, 2}, {".strtab", section_type_strtab, {'X', 'f', 0}}});
        const testing_support::MemorySource source(bytes.data(), bytes.size());
        console::lineinfo::ObjectFile object;
        ASSERT_TRUE(console::lineinfo::read_elf(source, object));
        char name[32] = "unset";
        console::lineinfo::elf_routine_name(source, object, 0x401008, name, sizeof name);
        EXPECT_STREQ(name, named) << other << " " << low << " " << high;
    }
}

// The lowest load segment gives the file's addresses their start, even as
// the 256th program header, the last one read; as the 257th it is not read.
TEST(LineInfo, TheLastProgramHeaderReadCounts) {
    for (const std::size_t total : {std::size_t{256}, std::size_t{257}}) {
        Bytes bytes = file_bytes(MINIBASIC_NATIVE_EXE);
        using namespace testing_support::layout::elf64;
        constexpr std::uint64_t segment_type_load = 1;
        const std::uint64_t table = little_endian_field(bytes, e_phoff, 8);
        const std::uint64_t count = little_endian_field(bytes, e_phnum, 2);
        std::vector<Bytes> headers;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(table + i * program_header_size);
            headers.emplace_back(at, at + program_header_size);
        }
        const auto field = [](const Bytes& header, std::size_t at, int width) { return little_endian_field(header, at, width); };
        const auto lowest = std::min_element(headers.begin(), headers.end(), [&](const Bytes& a, const Bytes& b) {
            const bool a_load = field(a, p_type, 4) == segment_type_load, b_load = field(b, p_type, 4) == segment_type_load;
            return a_load != b_load ? a_load : field(a, p_vaddr, 8) < field(b, p_vaddr, 8);
        });
        ASSERT_EQ(field(*lowest, p_type, 4), segment_type_load);
        const std::uint64_t lowest_address = field(*lowest, p_vaddr, 8);
        const Bytes last = *lowest;
        headers.erase(lowest);
        std::uint64_t next_lowest = ~std::uint64_t{0};
        for (const Bytes& header : headers) {
            if (field(header, p_type, 4) == segment_type_load) next_lowest = std::min(next_lowest, field(header, p_vaddr, 8));
        }
        headers.resize(total - 1, Bytes(program_header_size, 0));  // PT_NULL
        headers.push_back(last);
        set_field(bytes, {e_phoff, 8, bytes.size()});
        set_field(bytes, {e_phnum, 2, headers.size()});
        for (const Bytes& header : headers) bytes.insert(bytes.end(), header.begin(), header.end());

        const FileImage image(bytes);
        console::lineinfo::ObjectFile object;
        ASSERT_TRUE(console::lineinfo::read_elf(image.source(), object));
        EXPECT_EQ(object.preferred_start, total == 256 ? lowest_address : next_lowest) << total;
    }
}


// Where the product's .symtab and its names lie, and main's entry in it.
struct SymbolTable {
    std::size_t header = 0;  // of .symtab
    std::uint64_t symbols = 0, size = 0, strings = 0;
    std::uint64_t main_entry = 0;  // offset in the table
};

SymbolTable symbol_table(const Bytes& bytes) {
    using testing_support::layout::elf64::st_name;
    using testing_support::layout::elf64::symbol_size;
    SymbolTable table;
    const std::uint64_t symtab = section_index(bytes, ".symtab");
    if (symtab == 0) return table;
    table.header = section_header(bytes, symtab);
    table.symbols = little_endian_field(bytes, table.header + sh_offset, 8);
    table.size = little_endian_field(bytes, table.header + sh_size, 8);
    table.strings = little_endian_field(bytes, section_header(bytes, little_endian_field(bytes, table.header + sh_link, 4)) + sh_offset, 8);
    for (std::uint64_t at = 0; at + symbol_size <= table.size && table.main_entry == 0; at += symbol_size) {
        const char* name = reinterpret_cast<const char*>(&bytes[static_cast<std::size_t>(
            table.strings + little_endian_field(bytes, static_cast<std::size_t>(table.symbols + at + st_name), 4))]);
        if (std::string(name) == "main") table.main_entry = at;
    }
    return table;
}

// The routine the product's bytes name for an address 16 bytes into main.
std::string routine_in_main(const Bytes& bytes) {
    const FileImage image(bytes);
    console::lineinfo::ObjectFile object;
    EXPECT_TRUE(console::lineinfo::read_elf(image.source(), object));
    console::lineinfo::Location location;
    const std::uint64_t main_start = symbol_range("nm", MINIBASIC_NATIVE_EXE, "main").start;
    EXPECT_EQ(console::lineinfo::look_up_in(image.source(), main_start + 16, object.preferred_start, location),
              console::lineinfo::Lookup::done);
    return location.routine;
}

// The symbol table cut just after main's entry: the last entry of a table
// is read like any other.
TEST(LineInfo, TheLastSymbolOfTheTableIsRead) {
    Bytes bytes = file_bytes(MINIBASIC_NATIVE_EXE);
    const SymbolTable table = symbol_table(bytes);
    ASSERT_NE(table.main_entry, 0u);
    set_field(bytes, {table.header + sh_size, 8, table.main_entry + testing_support::layout::elf64::symbol_size});
    EXPECT_EQ(routine_in_main(bytes), "main");
}

// A section symbol (STT_SECTION) is no routine, even one that a crafted
// table gives main's address and a size over it, after main's own entry.
TEST(LineInfo, ASectionSymbolOverARoutineIsNoRoutine) {
    namespace elf64 = testing_support::layout::elf64;
    Bytes bytes = file_bytes(MINIBASIC_NATIVE_EXE);
    const SymbolTable table = symbol_table(bytes);
    ASSERT_NE(table.main_entry, 0u);
    const std::uint64_t next = table.symbols + table.main_entry + elf64::symbol_size;
    ASSERT_LE(next + elf64::symbol_size, table.symbols + table.size);
    constexpr std::uint8_t local_section_symbol = 3;  // STB_LOCAL, STT_SECTION
    const std::uint64_t main_start = symbol_range("nm", MINIBASIC_NATIVE_EXE, "main").start;
    bytes[next + elf64::st_info] = local_section_symbol;
    set_field(bytes, {static_cast<std::size_t>(next + elf64::st_value), 8, main_start});
    set_field(bytes, {static_cast<std::size_t>(next + elf64::st_size), 8, 64});
    EXPECT_EQ(routine_in_main(bytes), "main");
}

// A source whose read looks up again, as a fault inside a lookup starts
// the next report's: the lookup within answers in_progress.
class ReenteringSource final : public console::lineinfo::ByteSource {
public:
    explicit ReenteringSource(const std::vector<unsigned char>& bytes) : memory_(bytes.data(), bytes.size()) {}
    std::uint64_t size() const override { return memory_.size(); }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        if (inner_ == console::lineinfo::Lookup::done) {
            console::lineinfo::Location location;
            inner_ = console::lineinfo::look_up_in(memory_, 0x401000, 0x400000, location);
        }
        return memory_.read(offset, buffer, size);
    }
    console::lineinfo::Lookup inner() const { return inner_; }

private:
    testing_support::MemorySource memory_;
    mutable console::lineinfo::Lookup inner_ = console::lineinfo::Lookup::done;
};

TEST(LineInfo, ALookupEnteredWhileOneIsInProgressSaysSo) {
    const std::vector<unsigned char> bytes = file_bytes(MINIBASIC_NATIVE_EXE);
    const ReenteringSource source(bytes);
    console::lineinfo::Location location;
    EXPECT_EQ(console::lineinfo::look_up_in(source, 0x401000, 0x400000, location), console::lineinfo::Lookup::done);
    EXPECT_EQ(source.inner(), console::lineinfo::Lookup::in_progress);
}

// A lookup in the product's main, 16 bytes in, of the product's bytes as
// source reads them.
console::lineinfo::Lookup look_up_in_main(const std::vector<unsigned char>& bytes, const console::lineinfo::ByteSource& source,
                                 console::lineinfo::Location& location) {
    const Range main_range = symbol_range("nm", MINIBASIC_NATIVE_EXE, "main");
    console::lineinfo::ObjectFile object;
    if (!console::lineinfo::read_elf(testing_support::MemorySource(bytes.data(), bytes.size()), object)) {
        return console::lineinfo::Lookup::not_an_object_file;
    }
    return console::lineinfo::look_up_in(source, main_range.start + 16, object.preferred_start, location);
}

TEST(LineInfo, ALookupReadsLessThanTheFileOnce) {
    const std::vector<unsigned char> bytes = file_bytes(MINIBASIC_NATIVE_EXE);
    const testing_support::CountingSource source(bytes.data(), bytes.size());
    console::lineinfo::Location location;
    ASSERT_EQ(look_up_in_main(bytes, source, location), console::lineinfo::Lookup::done);
    EXPECT_NE(location.line, 0u);
    EXPECT_LT(source.bytes_read(), bytes.size());
}

// A read that fails anywhere in a lookup gives the lookup up: never a line,
// file or routine taken from what an earlier read left in a window.
TEST(LineInfo, AReadFailingAnywhereInALookupGivesItUp) {
    const std::vector<unsigned char> bytes = file_bytes(MINIBASIC_NATIVE_EXE);
    const std::uint64_t address = symbol_range("nm", MINIBASIC_NATIVE_EXE, "main").start + 16;
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_elf(testing_support::MemorySource(bytes.data(), bytes.size()), object));
    const testing_support::CountingSource whole(bytes.data(), bytes.size());
    console::lineinfo::Location location;
    ASSERT_EQ(console::lineinfo::look_up_in(whole, address, object.preferred_start, location), console::lineinfo::Lookup::done);
    ASSERT_GT(whole.reads(), 3u);
    for (std::uint64_t failing = 1; failing <= whole.reads(); ++failing) {
        const testing_support::CountingSource source(bytes.data(), bytes.size(), 0, failing);
        console::lineinfo::Location partial;
        EXPECT_EQ(console::lineinfo::look_up_in(source, address, object.preferred_start, partial),
                  console::lineinfo::Lookup::read_failed)
            << "read " << failing << " of " << whole.reads() << " failed, and the lookup named line " << partial.line
            << " of '" << partial.file << "' in '" << partial.routine << "'";
    }
}

// The product with its section header table moved to the end of the file
// and empty entries after its own up to 4,096, the most a table may hold:
// one lookup still reads fewer bytes than the file holds, and finds the same
// line. One entry more and the table is refused.
TEST(LineInfo, ThousandsOfSectionHeadersAreReadOnce) {
    for (const std::uint64_t total : {4096u, 4097u}) {
        std::vector<unsigned char> bytes = file_bytes(MINIBASIC_NATIVE_EXE);
        ASSERT_GT(bytes.size(), 64u);
        const std::uint64_t table = little_endian_field(bytes, e_shoff, 8);
        const std::uint64_t count = little_endian_field(bytes, e_shnum, 2);
        const std::vector<unsigned char> headers(bytes.begin() + static_cast<std::ptrdiff_t>(table),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(table + count * section_header_size));
        set_field(bytes, {e_shoff, 8, bytes.size()});
        set_field(bytes, {e_shnum, 2, total});
        bytes.insert(bytes.end(), headers.begin(), headers.end());
        bytes.resize(bytes.size() + (total - count) * section_header_size, 0);

        const testing_support::CountingSource source(bytes.data(), bytes.size());
        console::lineinfo::Location location;
        if (total > 4096) {
            const std::uint64_t main_start = symbol_range("nm", MINIBASIC_NATIVE_EXE, "main").start;
            EXPECT_EQ(console::lineinfo::look_up_in(source, main_start + 16, 0x400000, location), console::lineinfo::Lookup::malformed);
            EXPECT_EQ(location.malformed_at, 0u);
            continue;
        }
        ASSERT_EQ(look_up_in_main(bytes, source, location), console::lineinfo::Lookup::done);
        EXPECT_NE(location.line, 0u);
        EXPECT_STREQ(location.file, "interpreter/main.cpp");
        EXPECT_LT(source.bytes_read(), bytes.size());
    }
}

// The C library has no line information: an address in it names at most
// its routine, never a file or line of another part of the program.
TEST(LineInfo, AnAddressWithoutLineInformationNamesOnlyItsRoutine) {
    const Range start = symbol_range("nm", MINIBASIC_NATIVE_EXE, "__libc_start_call_main");
    if (start.start == 0) GTEST_SKIP() << "a dynamically linked build holds no C library of its own";
    const std::vector<unsigned char> bytes = file_bytes(MINIBASIC_NATIVE_EXE);
    const testing_support::MemorySource source(bytes.data(), bytes.size());
    console::lineinfo::ObjectFile object;
    ASSERT_TRUE(console::lineinfo::read_elf(source, object));
    console::lineinfo::Location location;
    ASSERT_EQ(console::lineinfo::look_up_in(source, start.start + 8, object.preferred_start, location), console::lineinfo::Lookup::done);
    EXPECT_STREQ(location.routine, "__libc_start_call_main");
    EXPECT_STREQ(location.file, "");
    EXPECT_EQ(location.line, 0u);
}

}  // namespace
