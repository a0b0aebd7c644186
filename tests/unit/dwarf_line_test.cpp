// The line-program reader on hand-made line tables: what it finds, and
// that no table makes a lookup read more than the bytes it is given.
#include "console/lineinfo/dwarf_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/lineinfo/object_file.h"
#include "tests/common/memory_source.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::CountingSource;

void put_u16(Bytes& out, std::uint16_t v) { out.insert(out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}); }
void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_uleb(Bytes& out, std::uint64_t v) {
    do {
        const unsigned char byte = v & 0x7F;
        v >>= 7;
        out.push_back(static_cast<unsigned char>(byte | (v != 0 ? 0x80 : 0)));
    } while (v != 0);
}
void put_text(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

constexpr std::uint64_t form_string = 0x08, form_udata = 0x0F, content_path = 1, content_directory = 2;

// A version 5 unit: its directory and file lists as given (format count,
// formats, entry count, entries), then the program. Or a version 4 one,
// its lists as given (names ended by an empty one), of instructions of the
// length given.
Bytes unit_of_version(std::uint16_t version, const Bytes& lists, const Bytes& program, std::uint8_t instruction_length = 1) {
    Bytes header = {instruction_length, 1, 1, static_cast<unsigned char>(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    header.insert(header.end(), lists.begin(), lists.end());
    Bytes unit;
    put_u16(unit, version);
    if (version >= 5) unit.insert(unit.end(), {8, 0});
    put_u32(unit, static_cast<std::uint32_t>(header.size()));
    unit.insert(unit.end(), header.begin(), header.end());
    unit.insert(unit.end(), program.begin(), program.end());
    Bytes out;
    put_u32(out, static_cast<std::uint32_t>(unit.size()));
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes v5_unit(const Bytes& lists, const Bytes& program) { return unit_of_version(5, lists, program); }

Bytes directories(std::uint64_t count_of_an_empty_format = 0, bool empty_format = false) {
    Bytes out;
    if (empty_format) {
        out.push_back(0);
        put_uleb(out, count_of_an_empty_format);
        return out;
    }
    out.push_back(1);
    put_uleb(out, content_path);
    put_uleb(out, form_string);
    put_uleb(out, 1);
    put_text(out, "/src");
    return out;
}

Bytes files(bool empty_format = false) {
    Bytes out;
    if (empty_format) {
        out.push_back(0);
        put_uleb(out, 0);
        return out;
    }
    out.push_back(2);
    for (const std::uint64_t value : {content_path, form_string, content_directory, form_udata}) put_uleb(out, value);
    put_uleb(out, 1);
    put_text(out, "main.cpp");
    put_uleb(out, 0);
    return out;
}

// One sequence over 0x1000..0x1020: line 10 from 0x1000, line 12 from
// 0x1010, of file file_index.
Bytes program(std::uint64_t file_index = 0) {
    Bytes out = {0, 9, 2};
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(i == 1 ? 0x10 : 0));
    out.push_back(4);
    put_uleb(out, file_index);
    out.insert(out.end(), {3, 9, 1});       // line 10, row at 0x1000
    out.insert(out.end(), {2, 0x10, 3, 2, 1});  // line 12, row at 0x1010
    out.insert(out.end(), {2, 0x10, 0, 1, 1});  // end at 0x1020
    return out;
}

Bytes join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct Found {
    std::uint32_t line = 0;
    std::string file;
    std::uint64_t bytes_read = 0;
};

// A file name's buffer, and bytes after it that no lookup may touch.
struct FileBuffer {
    char file[256];
    char after[4] = "end";
};

// The line and file of an address, and that nothing was written past the
// file name's buffer.
Found find(const CountingSource& source, const console::lineinfo::ObjectFile& object, std::uint64_t address) {
    Found found;
    FileBuffer out;
    console::lineinfo::find_source_line(source, object, address, found.line, out.file, sizeof out.file);
    EXPECT_STREQ(out.after, "end") << "a file name written past its buffer";
    found.file = out.file;
    found.bytes_read = source.bytes_read();
    return found;
}

Found look_up(const Bytes& section, std::uint64_t address, std::uint64_t claimed_section_size = 0,
              std::uint64_t claimed_file_size = 0) {
    const CountingSource source(section.data(), section.size(), claimed_file_size);
    console::lineinfo::ObjectFile object;
    object.debug_line = {0, claimed_section_size != 0 ? claimed_section_size : section.size()};
    return find(source, object, address);
}

TEST(LinePrograms, TheLastRowBelowTheAddressInItsSequenceNamesTheLine) {
    const Bytes section = v5_unit(join(directories(), files()), program());
    const struct {
        std::uint64_t address;
        std::uint32_t line;
    } cases[] = {{0x1001, 10}, {0x1010, 10}, {0x1011, 12}, {0x1020, 12}, {0x1000, 0}, {0x1021, 0}, {0x5000, 0}};
    for (const auto& c : cases) {
        const Found found = look_up(section, c.address);
        EXPECT_EQ(found.line, c.line) << std::hex << c.address;
        EXPECT_EQ(found.file, c.line != 0 ? "main.cpp" : "") << std::hex << c.address;
    }
}

// Each of these once made one lookup run for ever or for tens of seconds.
TEST(LinePrograms, CountsAndLengthsBeyondTheBytesLeftCostNoMoreThanTheFile) {
    const Bytes endless_directories = v5_unit(join(directories(std::uint64_t{1} << 63, true), files()), program());
    Found found = look_up(endless_directories, 0x1008);
    EXPECT_EQ(found.line, 0u);
    EXPECT_LE(found.bytes_read, endless_directories.size());

    const Bytes far_file_index = v5_unit(join(directories(), files(true)), program(0xFFFFFFF0));
    found = look_up(far_file_index, 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "");
    EXPECT_LE(found.bytes_read, 3 * far_file_index.size());

    // A section claiming 16 GiB of a small file, and one inside a sparse
    // file of 16 GiB whose unit claims all of it.
    const Bytes real = v5_unit(join(directories(), files()), program());
    found = look_up(real, 0x1008, std::uint64_t{16} << 30);
    EXPECT_EQ(found.line, 0u);
    EXPECT_EQ(found.bytes_read, 0u);
    Bytes huge_unit = real;
    huge_unit[0] = huge_unit[1] = huge_unit[2] = huge_unit[3] = 0xFF;
    Bytes length;
    for (int i = 0; i < 8; ++i) length.push_back(i == 4 ? 4 : 0);  // 16 GiB
    huge_unit.insert(huge_unit.begin() + 4, length.begin(), length.end());
    found = look_up(huge_unit, 0x1008, std::uint64_t{16} << 30, std::uint64_t{16} << 30);
    EXPECT_LE(found.bytes_read, 256u);
}

// An entry takes a byte at least, so a file list may count as many entries
// as bytes are left in its unit after the count, and no more: the entries a
// lookup does not reach need not be there.
TEST(LinePrograms, AFileCountOfTheBytesLeftIsTakenAndOneMoreIsNot) {
    const Bytes code = program();
    Bytes entry;
    put_text(entry, "main.cpp");
    put_uleb(entry, 0);
    for (const std::uint64_t beyond : {0, 1}) {
        Bytes list = {2};
        for (const std::uint64_t value : {content_path, form_string, content_directory, form_udata}) put_uleb(list, value);
        put_uleb(list, entry.size() + code.size() + beyond);
        list.insert(list.end(), entry.begin(), entry.end());
        const Found found = look_up(v5_unit(join(directories(), list), code), 0x1008);
        EXPECT_EQ(found.line, 10u) << beyond;
        EXPECT_EQ(found.file, beyond == 0 ? "main.cpp" : "") << beyond;
    }
}

// A unit in any header form: version 2 to 5, 32- or 64-bit offsets, paths
// inline or in .debug_line_str, directory indexes in any of their forms. Its
// file is main.cpp in directory 1, /inc. The standard opcode lengths are the
// header's claim, which the format's own opcodes must not heed.
struct UnitForm {
    const char* name;
    std::uint16_t version;
    bool offset64;
    bool paths_in_line_strings;
    std::uint64_t directory_form;
};

void PrintTo(const UnitForm& form, std::ostream* out) { *out << form.name; }

constexpr std::uint64_t form_line_strp = 0x1F, form_data1 = 0x0B, form_data2 = 0x05;
const Bytes format_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

struct Section {
    Bytes bytes;                  // .debug_line, then .debug_line_str
    std::uint64_t line_size = 0;  // of .debug_line
};

void put_offset(Bytes& out, std::uint64_t value, bool offset64) {
    put_u32(out, static_cast<std::uint32_t>(value));
    if (offset64) put_u32(out, static_cast<std::uint32_t>(value >> 32));
}

Section unit(const UnitForm& form, const Bytes& program, const Bytes& opcode_lengths = format_lengths,
             std::uint8_t line_range = 14, const char* file_name = "main.cpp", const std::string& directory = "/inc",
             std::uint8_t file_directory = 1) {
    Bytes strings;
    const auto path = [&](Bytes& out, const std::string& text) {
        if (!form.paths_in_line_strings) return put_text(out, text);
        put_offset(out, strings.size(), form.offset64);
        put_text(strings, text);
    };
    Bytes lists;
    if (form.version >= 5) {
        lists.push_back(1);
        put_uleb(lists, content_path);
        put_uleb(lists, form.paths_in_line_strings ? form_line_strp : form_string);
        put_uleb(lists, 2);
        path(lists, "/comp");
        path(lists, directory);
        lists.push_back(2);
        put_uleb(lists, content_path);
        put_uleb(lists, form.paths_in_line_strings ? form_line_strp : form_string);
        put_uleb(lists, content_directory);
        put_uleb(lists, form.directory_form);
        put_uleb(lists, 1);
        path(lists, file_name);
        if (form.directory_form == form_udata) put_uleb(lists, 1);
        if (form.directory_form == form_data1) lists.push_back(1);
        if (form.directory_form == form_data2) put_u16(lists, 1);
    } else {
        put_text(lists, directory);
        lists.push_back(0);
        put_text(lists, file_name);
        lists.insert(lists.end(), {file_directory, 0, 0, 0});  // its directory, no time, no length; end of list
    }
    Bytes header = {1};
    if (form.version >= 4) header.push_back(1);  // maximum operations per instruction
    header.insert(header.end(), {1, static_cast<unsigned char>(-5), line_range,
                                 static_cast<unsigned char>(opcode_lengths.size() + 1)});
    header.insert(header.end(), opcode_lengths.begin(), opcode_lengths.end());
    header.insert(header.end(), lists.begin(), lists.end());
    Bytes body;
    put_u16(body, form.version);
    if (form.version >= 5) body.insert(body.end(), {8, 0});
    put_offset(body, header.size(), form.offset64);
    body.insert(body.end(), header.begin(), header.end());
    body.insert(body.end(), program.begin(), program.end());
    Section section;
    if (form.offset64) put_u32(section.bytes, 0xFFFFFFFF);
    put_offset(section.bytes, body.size(), form.offset64);
    section.bytes.insert(section.bytes.end(), body.begin(), body.end());
    section.line_size = section.bytes.size();
    section.bytes.insert(section.bytes.end(), strings.begin(), strings.end());
    return section;
}

Found look_up(const Section& section, std::uint64_t address) {
    const CountingSource source(section.bytes.data(), section.bytes.size());
    console::lineinfo::ObjectFile object;
    object.debug_line = {0, section.line_size};
    object.debug_line_str = {section.line_size, section.bytes.size() - section.line_size};
    return find(source, object, address);
}

class HeaderForms : public testing::TestWithParam<UnitForm> {};

TEST_P(HeaderForms, NameTheLineAndTheFileInItsDirectory) {
    const UnitForm& form = GetParam();
    const Section section = unit(form, program(form.version >= 5 ? 0 : 1));
    for (const auto& [address, line] : {std::pair<std::uint64_t, std::uint32_t>{0x1008, 10}, {0x1018, 12}}) {
        const Found found = look_up(section, address);
        EXPECT_EQ(found.line, line) << std::hex << address;
        EXPECT_EQ(found.file, "/inc/main.cpp") << std::hex << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, HeaderForms,
    testing::Values(UnitForm{"version_2", 2, false, false, form_udata}, UnitForm{"version_3", 3, false, false, form_udata},
                    UnitForm{"version_4", 4, false, false, form_udata},
                    UnitForm{"version_4_offsets_64", 4, true, false, form_udata},
                    UnitForm{"version_5_inline_paths", 5, false, false, form_udata},
                    UnitForm{"version_5_line_strings", 5, false, true, form_udata},
                    UnitForm{"version_5_line_strings_offsets_64", 5, true, true, form_udata},
                    UnitForm{"version_5_directory_index_data1", 5, false, false, form_data1},
                    UnitForm{"version_5_directory_index_data2", 5, false, true, form_data2}),
    [](const testing::TestParamInfo<UnitForm>& info) { return std::string(info.param.name); });

// Versions outside 2 to 5 are another format: no line is read from them,
// in the header form of either neighbour.
TEST(LinePrograms, UnitsOfOtherVersionsGiveNoLine) {
    for (const UnitForm& form : {UnitForm{"version_1", 1, false, false, form_udata}, UnitForm{"version_0", 0, false, false, form_udata},
                                 UnitForm{"version_6", 6, false, false, form_udata}, UnitForm{"version_65535", 0xFFFF, false, false, form_udata}}) {
        const Section section = unit(form, program(form.version >= 5 ? 0 : 1));
        const Found found = look_up(section, 0x1008);
        EXPECT_EQ(found.line, 0u) << form.name;
        EXPECT_EQ(found.file, "") << form.name;
    }
}

// The format fixes the operands of its standard opcodes: a header that
// claims other counts for them must not shift the program. An opcode beyond
// them takes the header's count.
TEST(LinePrograms, DefinedOpcodesTakeTheFormatsOperandsWhateverTheHeaderClaims) {
    const UnitForm form{"version_5", 5, false, false, form_udata};
    Bytes claims = {0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 2};  // 5 and 12 without, 6, 7, 10, 11 with; 13 takes two
    Bytes padded = {5, 0xAC, 0x02, 6, 7, 10, 11, 12, 3, 13, 0x81, 0x01, 0x05};
    const Bytes rest = program(0);
    padded.insert(padded.end(), rest.begin(), rest.end());
    const Section section = unit(form, padded, claims);
    EXPECT_EQ(look_up(section, 0x1008).line, 10u);
    EXPECT_EQ(look_up(section, 0x1018).line, 12u);
    EXPECT_EQ(look_up(section, 0x1008).file, "/inc/main.cpp");
}

// A version 5 directory list of inline paths: /comp (entry 0), /inc.
Bytes directories_comp_and_inc() {
    Bytes lists;
    lists.push_back(1);
    put_uleb(lists, content_path);
    put_uleb(lists, form_string);
    put_uleb(lists, 2);
    put_text(lists, "/comp");
    put_text(lists, "/inc");
    return lists;
}

// A version 5 file entry with a field of every form the reader passes over
// before and after its directory index (sizes, times, MD5 sums, strings in
// .debug_str, blocks): each is passed over whole, so the file is found.
TEST(LinePrograms, FieldsOfEveryFormArePassedOverWhole) {
    constexpr std::uint64_t form_block = 0x09, form_data4 = 0x06, form_data8 = 0x07, form_data16 = 0x1E, form_strp = 0x0E;
    constexpr std::uint64_t content_timestamp = 3, content_size = 4, content_md5 = 5;
    Bytes lists = directories_comp_and_inc();
    // Every field passed over comes before the ones read, the fixed sizes
    // last, so that one passed over by a wrong size shifts them.
    const std::pair<std::uint64_t, std::uint64_t> fields[] = {
        {content_timestamp, form_udata}, {content_md5, form_block}, {content_timestamp, form_data4},
        {content_md5, form_data16}, {content_size, form_strp}, {content_size, form_data8},
        {content_size, form_data1}, {content_timestamp, form_data2}, {content_directory, form_data2},
        {content_path, form_string}};
    lists.push_back(static_cast<unsigned char>(std::size(fields)));
    for (const auto& [content, form] : fields) {
        put_uleb(lists, content);
        put_uleb(lists, form);
    }
    put_uleb(lists, 2);
    for (const char* name : {"other.cpp", "main.cpp"}) {
        put_uleb(lists, 300);                                  // time, udata
        put_uleb(lists, 3);                                    // MD5, block of 3
        lists.insert(lists.end(), {0xEE, 0xEE, 0xEE});
        put_u32(lists, 0xBBBBBBBB);                            // time, data4
        lists.insert(lists.end(), 16, 0xCC);                   // MD5, data16
        put_u32(lists, 0);                                     // size, strp
        for (int i = 0; i < 8; ++i) lists.push_back(0xDD);     // size, data8
        lists.push_back(0xAA);                                 // size, data1
        put_u16(lists, 0x4141);                                // time, data2
        put_u16(lists, std::string(name) == "main.cpp" ? 1 : 0);  // directory, data2
        put_text(lists, name);                                 // path
    }
    const Found found = look_up(v5_unit(lists, program(1)), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "/inc/main.cpp");
}

// Version 5 directory entries of several fields around the path (a time,
// an MD5 sum, a vendor's field of a known form, a size): each is passed
// over as its form says, so the second directory is /inc and the file in
// it is named there; a field passed over by a wrong size would shift it.
TEST(LinePrograms, DirectoryEntriesOfSeveralFieldsArePassedOverByTheirForms) {
    constexpr std::uint64_t form_data4 = 0x06, form_data8 = 0x07, form_data16 = 0x1E;
    constexpr std::uint64_t content_timestamp = 3, content_size = 4, content_md5 = 5, content_vendor = 0x2001;
    const std::pair<std::uint64_t, std::uint64_t> fields[] = {{content_timestamp, form_data4}, {content_md5, form_data16},
                                                               {content_path, form_string}, {content_vendor, form_udata},
                                                               {content_size, form_data8}};
    Bytes lists;
    lists.push_back(static_cast<unsigned char>(std::size(fields)));
    for (const auto& [content, form] : fields) {
        put_uleb(lists, content);
        put_uleb(lists, form);
    }
    put_uleb(lists, 2);
    for (const char* directory : {"/comp", "/inc"}) {
        put_u32(lists, 0x2F2F2F2F);         // time, data4: slashes, were it read as a path
        lists.insert(lists.end(), 16, 'x');  // MD5, data16
        put_text(lists, directory);          // path
        put_uleb(lists, 300);                // vendor's, udata of two bytes
        lists.insert(lists.end(), 8, 'y');   // size, data8
    }
    lists.push_back(2);
    for (const std::uint64_t value : {content_path, form_string, content_directory, form_udata}) put_uleb(lists, value);
    put_uleb(lists, 1);
    put_text(lists, "main.cpp");
    put_uleb(lists, 1);
    const Found found = look_up(v5_unit(lists, program(0)), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "/inc/main.cpp");
}

// A unit that claims more bytes than its section holds is another file's
// or a damaged one: no line is read from it.
TEST(LinePrograms, AUnitLongerThanItsSectionGivesNoLine) {
    Bytes section = v5_unit(join(directories(), files()), program());
    EXPECT_EQ(look_up(section, 0x1008).line, 10u);
    put_u32(section, 0);  // the same bytes, one word longer than the unit says
    section[0] = static_cast<unsigned char>(section[0] + 5);  // and now it claims a byte more than the section
    EXPECT_EQ(look_up(section, 0x1008).line, 0u);
}

// Each sequence of a version 4 unit starts at file 1: a second one that
// sets no file names the first file, whatever file the one before it set.
TEST(LinePrograms, EverySequenceStartsAtTheFirstFile) {
    const UnitForm form{"version_4", 4, false, false, form_udata};
    Bytes two = {0, 9, 2};
    for (int i = 0; i < 8; ++i) two.push_back(static_cast<unsigned char>(i == 1 ? 0x20 : 0));  // at 0x2000
    two.insert(two.end(), {3, 4, 1});         // line 5, row at 0x2000
    two.insert(two.end(), {2, 0x10, 0, 1, 1});  // end at 0x2010
    const Bytes first = program(2);
    const Section section = unit(form, join(first, two));
    const Found found = look_up(section, 0x2008);
    EXPECT_EQ(found.line, 5u);
    EXPECT_EQ(found.file, "/inc/main.cpp");
}

// Line-program pieces for programs written out by hand.
Bytes set_address(std::uint64_t address, int width = 8) {
    Bytes out = {0, static_cast<unsigned char>(width + 1), 2};
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(address >> (8 * i)));
    return out;
}
Bytes advance_pc(std::uint64_t by) {
    Bytes out = {2};
    put_uleb(out, by);
    return out;
}
Bytes advance_line(std::uint8_t by) { return {3, by}; }  // by < 64: one byte of SLEB128
const Bytes copy_row = {1}, const_add_pc = {8}, end_sequence = {0, 1, 1};

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Programs at the edges of the format and of what a link leaves: each row
// its program, its header's line range and opcode lengths, and what one
// address finds. program(1) is the sequence of 0x1000..0x1020: line 10,
// then 12 from 0x1010.
struct EdgeCase {
    const char* name;
    Bytes program;
    std::uint64_t address;
    std::uint32_t line;
    std::uint8_t line_range = 14;
    Bytes opcode_lengths = format_lengths;
};

void PrintTo(const EdgeCase& edge, std::ostream* out) { *out << edge.name; }

class ProgramEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(ProgramEdges, FindTheRowThatHoldsTheAddress) {
    const EdgeCase& edge = GetParam();
    const Section section = unit(UnitForm{"version_4", 4, false, false, form_udata}, edge.program, edge.opcode_lengths,
                                 edge.line_range);
    const Found found = look_up(section, edge.address);
    EXPECT_EQ(found.line, edge.line);
    EXPECT_EQ(found.file, "/inc/main.cpp");
}

// A sequence at address 0 is code the link left out: even one that reaches
// over the address, with a row nearer to it, names nothing.
const Bytes left_out = joined({set_address(0), advance_line(99), copy_row, advance_pc(0x1004), advance_line(100), copy_row,
                               advance_pc(0x2000), end_sequence});
// Sequences that overlap: the highest row below the address, of either.
const Bytes overlapping = joined({set_address(0x1004), advance_line(29), copy_row, advance_pc(8), end_sequence});
// Of two rows at one address in sequences that hold it, the last read.
const Bytes at_0x1000_line_30 = joined({set_address(0x1000), advance_line(29), copy_row, advance_pc(0x10), end_sequence});
// A sequence that sets no address starts at 0, like the first.
const Bytes unaddressed = joined({advance_pc(0x2000), advance_line(4), copy_row, advance_pc(0x10), end_sequence});
// fixed_advance_pc advances by its 16-bit operand.
const Bytes fixed_advance = joined({set_address(0x1000), advance_line(9), copy_row, {9, 0x10, 0x00}, advance_line(2), copy_row,
                                    advance_pc(0x10), end_sequence});
// const_add_pc advances (255 - opcode base) / line range: 242 at a range of 1.
const Bytes constant_advance = joined({set_address(0x1000), advance_line(9), copy_row, const_add_pc, advance_line(2), copy_row,
                                       advance_pc(0x10), end_sequence});
// An opcode base of 1: every opcode but 0 is special, at 0x1000 line 9
// (13: line + 8), at 0x1010 line 12 (232: 16 * 14 + line + 3), at 0x1020
// line 12 (229: 16 * 14 + line + 0).
const Bytes only_special = joined({set_address(0x1000), {14, 233, 230}, end_sequence});
// An address of 4 bytes, as 32-bit programs set it, all of them read.
const Bytes four_byte_address = joined({set_address(0x08049000, 4), advance_line(9), copy_row, advance_pc(0x10), end_sequence});
// The opcode base itself is the first special opcode: a row, the line moved
// by the line base (-5) and the address by nothing.
const Bytes opcode_at_the_base = joined({set_address(0x1000), advance_line(14), {13}, advance_pc(0x10), end_sequence});

INSTANTIATE_TEST_SUITE_P(
    All, ProgramEdges,
    testing::Values(EdgeCase{"left_out_code_at_0", joined({program(1), left_out}), 0x1008, 10},
                    EdgeCase{"left_out_code_at_0_first", joined({left_out, program(1)}), 0x1008, 10},
                    EdgeCase{"overlapping_sequences", joined({program(1), overlapping}), 0x1008, 30},
                    EdgeCase{"overlapping_sequences_higher_first", joined({overlapping, program(1)}), 0x1008, 30},
                    EdgeCase{"rows_of_two_sequences_at_one_address", joined({program(1), at_0x1000_line_30}), 0x1008, 30},
                    EdgeCase{"a_sequence_without_an_address", joined({program(1), unaddressed}), 0x2001, 5},
                    EdgeCase{"the_first_sequence_without_an_address", unaddressed, 0x2001, 5},
                    EdgeCase{"fixed_advance_pc", fixed_advance, 0x1011, 12},
                    EdgeCase{"const_add_pc_before_its_row", constant_advance, 0x10F2, 10, 1},
                    EdgeCase{"const_add_pc_after_its_row", constant_advance, 0x10F3, 12, 1},
                    EdgeCase{"opcode_base_1", only_special, 0x1008, 9, 14, {}},
                    EdgeCase{"opcode_base_1_second_row", only_special, 0x1011, 12, 14, {}},
                    EdgeCase{"the_opcode_base_is_special", opcode_at_the_base, 0x1008, 10},
                    EdgeCase{"an_address_of_4_bytes", four_byte_address, 0x08049008, 10}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// File names as the lists give them: a one-letter name is a name, and an
// index past the end of the list names no file, whatever directory the
// last entry had.
TEST(LinePrograms, FileNamesAreTheListsEntries) {
    const UnitForm form{"version_4", 4, false, false, form_udata};
    Found found = look_up(unit(form, program(1), format_lengths, 14, "m"), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "/inc/m");
    found = look_up(unit(form, program(2)), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "");
    // Version 5 counts from 0: index 1 of a list of one is past it, though
    // the header's bytes after the list would read as an entry "zz".
    Bytes lists = join(directories(), files());
    put_text(lists, "zz");
    lists.push_back(0);
    found = look_up(v5_unit(lists, program(1)), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "");
}

// A header that claims more bytes than its unit holds: no line is read
// from the unit, though the section holds them (a second unit, of a version
// no lookup reads, whose program the first one's header would reach).
TEST(LinePrograms, AHeaderLongerThanItsUnitGivesNoLine) {
    Section section = unit(UnitForm{"version_4", 4, false, false, form_udata}, program(1));
    ASSERT_EQ(look_up(section, 0x1008).line, 10u);
    constexpr std::size_t header_length = 6;  // after the unit's length and version
    section.bytes[header_length + 2] = 0x7F;
    EXPECT_EQ(look_up(section, 0x1008).line, 0u);

    const Section first = unit(UnitForm{"version_4", 4, false, false, form_udata}, {});
    const Section second = unit(UnitForm{"version_6", 6, false, false, form_udata}, program(1));
    Bytes both = join(first.bytes, second.bytes);
    both[header_length] = static_cast<unsigned char>(both[header_length] + second.bytes.size() - program(1).size());
    EXPECT_EQ(look_up(both, 0x1008).line, 0u);
}

// An extended opcode of no length ends its unit's program: the sequence
// after it is not run.
TEST(LinePrograms, AnExtendedOpcodeOfNoLengthEndsTheProgram) {
    const UnitForm form{"version_4", 4, false, false, form_udata};
    const Bytes start = joined({set_address(0x1000), advance_line(9), copy_row});
    const Bytes end = joined({advance_line(1), advance_pc(0x10), end_sequence});  // no extended opcode's number first
    ASSERT_EQ(look_up(unit(form, joined({start, end})), 0x1008).line, 10u);
    const Found found = look_up(unit(form, joined({start, {0, 0}, end})), 0x1008);
    EXPECT_EQ(found.line, 0u);
    EXPECT_EQ(found.file, "");
}

// A version 4 file entry ends after its directory, time and length, each
// of any length: the second file follows the first.
// Version 4 lists: the directory /inc, then each file's name and the
// fields after it, then the list's end.
Bytes v4_lists(const std::vector<std::pair<std::string, Bytes>>& files) {
    Bytes lists;
    put_text(lists, "/inc");
    lists.push_back(0);
    for (const auto& [name, fields] : files) {
        put_text(lists, name);
        lists.insert(lists.end(), fields.begin(), fields.end());
    }
    lists.push_back(0);
    return lists;
}

TEST(LinePrograms, Version4FilesFollowOneAnother) {
    // Directory 1, time 129, length 272; then directory 1, no time or length.
    const Bytes lists = v4_lists({{"a.cpp", {1, 0x81, 0x01, 0x90, 0x02}}, {"b.cpp", {1, 0, 0}}});
    const Found found = look_up(unit_of_version(4, lists, program(2)), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "/inc/b.cpp");
}

// Instructions of 4 bytes, as on aarch64: the program's address advances
// are counted in them, its addresses set are not.
TEST(LinePrograms, AddressAdvancesCountInstructions) {
    const Bytes section = unit_of_version(4, v4_lists({{"main.cpp", {1, 0, 0}}}), program(1), 4);  // rows at 0x1000 and 0x1040, to 0x1080
    EXPECT_EQ(look_up(section, 0x1030).line, 10u);
    EXPECT_EQ(look_up(section, 0x1070).line, 12u);
    EXPECT_EQ(look_up(section, 0x1090).line, 0u);
}

// An index past a version 4 list names no file, whatever the bytes after
// the list (here the program: two special opcodes and an end, "AA" as
// text) would read as: the list ends at its empty name.
TEST(LinePrograms, AVersion4ListEndsAtItsEmptyName) {
    const UnitForm form{"version_4", 4, false, false, form_udata};
    const Found found = look_up(unit(form, joined({{'A', 'A', 0, 1, 1}, program(3)})), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "");
}

// A directory and a name are joined by one separator, whatever the
// directory ends in.
TEST(LinePrograms, ADirectoryAndANameAreJoinedByOneSeparator) {
    const std::pair<const char*, const char*> joins[] = {
        {"a", "a/main.cpp"}, {"/", "/main.cpp"}, {"/inc/", "/inc/main.cpp"}, {"C:\\src\\", "C:\\src\\main.cpp"}};
    for (const UnitForm& form : {UnitForm{"version_4", 4, false, false, form_udata}, UnitForm{"version_5", 5, false, true, form_udata}}) {
        for (const auto& [directory, joined_name] : joins) {
            const Found found = look_up(unit(form, program(form.version >= 5 ? 0 : 1), format_lengths, 14, "main.cpp", directory), 0x1008);
            EXPECT_EQ(found.file, joined_name) << form.name << " " << directory;
        }
    }
}

// A name longer than the buffer is cut to fit it, NUL and all; an empty
// directory list (no formats, no entries) is a list like any other.
TEST(LinePrograms, ALongNameIsCutToItsBuffer) {
    const UnitForm form{"version_4", 4, false, false, form_udata};
    const std::string long_name(300, 'n');
    const Found found = look_up(unit(form, program(1), format_lengths, 14, long_name.c_str()), 0x1008);
    EXPECT_EQ(found.file, ("/inc/" + long_name).substr(0, 255));
}

TEST(LinePrograms, AnEmptyDirectoryListIsAList) {
    const Found found = look_up(v5_unit(join(directories(0, true), files()), program(0)), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, "main.cpp");
}

// Directories are names alone: the second lies just past the first.
TEST(LinePrograms, TheSecondDirectoryFollowsTheFirst) {
    const UnitForm form{"version_4", 4, false, false, form_udata};
    const Found found = look_up(unit(form, program(1), format_lengths, 14, "main.cpp", std::string("/inc\0/src", 9), 2), 0x1008);
    EXPECT_EQ(found.file, "/src/main.cpp");
}

// A version 5 directory list that cannot be passed over, of a form this
// reader does not know or of more than 32 formats, leaves the unit unread.
TEST(LinePrograms, ADirectoryListThatCannotBePassedOverGivesNoLine) {
    constexpr std::uint64_t unknown_form = 0x99, content_timestamp = 3;
    Bytes unknown = {1};
    for (const std::uint64_t value : {content_path, unknown_form}) put_uleb(unknown, value);
    put_uleb(unknown, 1);
    put_text(unknown, "/src");
    Bytes too_many = {33};
    for (int i = 0; i < 33; ++i) {
        put_uleb(too_many, i == 0 ? content_path : content_timestamp);
        put_uleb(too_many, i == 0 ? form_string : form_udata);
    }
    put_uleb(too_many, 1);
    put_text(too_many, "/src");
    too_many.insert(too_many.end(), 32, 0);
    for (const Bytes& list : {unknown, too_many}) {
        const Found found = look_up(v5_unit(join(list, files()), program(0)), 0x1008);
        EXPECT_EQ(found.line, 0u) << list.size();
        EXPECT_EQ(found.file, "") << list.size();
    }
}

// Version 5 file entries of other formats than the compilers' own, over
// the directories /comp and /inc: the fields in any order, the directory
// left out (the compilation's own), a path that is absolute already, and a
// field of a form this reader does not know, which leaves the name unread.
struct EntryForm {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> formats;
    Bytes entry;
    const char* file;
};

void PrintTo(const EntryForm& form, std::ostream* out) { *out << form.name; }

Bytes text_bytes(const std::string& text) {
    Bytes out;
    put_text(out, text);
    return out;
}

class FileEntryForms : public testing::TestWithParam<EntryForm> {};

TEST_P(FileEntryForms, NameTheFileAsTheirFieldsSay) {
    const EntryForm& form = GetParam();
    Bytes lists = directories_comp_and_inc();
    lists.push_back(static_cast<unsigned char>(form.formats.size()));
    for (const auto& [content, field_form] : form.formats) {
        put_uleb(lists, content);
        put_uleb(lists, field_form);
    }
    put_uleb(lists, 1);
    lists.insert(lists.end(), form.entry.begin(), form.entry.end());
    const Found found = look_up(v5_unit(lists, program(0)), 0x1008);
    EXPECT_EQ(found.line, 10u);
    EXPECT_EQ(found.file, form.file);
}

constexpr std::uint64_t form_unknown = 0x99;

INSTANTIATE_TEST_SUITE_P(
    All, FileEntryForms,
    testing::Values(EntryForm{"directory_first_in_one_byte", {{content_directory, form_data1}, {content_path, form_string}},
                              join({1}, text_bytes("main.cpp")), "/inc/main.cpp"},
                    EntryForm{"without_a_directory", {{content_path, form_string}}, text_bytes("main.cpp"), "main.cpp"},
                    EntryForm{"absolute", {{content_path, form_string}, {content_directory, form_udata}},
                              join(text_bytes("/abs/main.cpp"), {1}), "/abs/main.cpp"},
                    EntryForm{"with_a_field_of_an_unknown_form", {{content_path, form_string}, {content_directory, form_unknown}},
                              join(text_bytes("main.cpp"), {1}), ""}),
    [](const testing::TestParamInfo<EntryForm>& info) { return std::string(info.param.name); });

// Up to 32 formats describe an entry; a list of more is refused, and its
// file with it.
TEST(LinePrograms, AnEntryOfThirtyTwoFieldsIsRead) {
    constexpr std::uint64_t content_timestamp = 3;
    for (const std::size_t formats : {std::size_t{32}, std::size_t{33}}) {
        Bytes lists = directories_comp_and_inc();
        lists.push_back(static_cast<unsigned char>(formats));
        for (std::size_t i = 0; i + 2 < formats; ++i) {
            put_uleb(lists, content_timestamp);
            put_uleb(lists, form_data1);
        }
        for (const std::uint64_t value : {content_directory, form_udata, content_path, form_string}) put_uleb(lists, value);
        put_uleb(lists, 1);
        lists.insert(lists.end(), formats - 2, 0xAA);
        put_uleb(lists, 1);
        put_text(lists, "main.cpp");
        const Found found = look_up(v5_unit(lists, program(0)), 0x1008);
        EXPECT_EQ(found.line, 10u) << formats;
        EXPECT_EQ(found.file, formats == 32 ? "/inc/main.cpp" : "") << formats;
    }
}

}  // namespace
