// PE32 and PE32+: the section table (long names such as .debug_line live in
// the COFF string table) and the COFF symbol table for routine names.
#include <algorithm>
#include <cstring>

#include "object_file.h"
#include "source_cursor.h"

namespace console::lineinfo {
namespace {

// Sizes the address array in pe_routine_name. read_pe refuses a larger count, so a loop up to
// section_count stays inside that array.
constexpr std::uint32_t max_sections = 96;
constexpr std::uint32_t section_header_size = 40;
constexpr std::uint32_t symbol_size = 18;
constexpr std::uint16_t machine_i386 = 0x14C;
// A symbol's Type holds its complex type (function, pointer, array) above
// its base type.
constexpr std::uint16_t symbol_type_function = 0x20;
// Keeps the bits above the base type, so a function matches whatever it returns: 0x24 and 0x20
// both give 0x20.
constexpr std::uint16_t complex_type(std::uint16_t type) { return type & 0xF0; }

struct SectionHeader {
    char name[9] = {};  // eight bytes read, NUL-padded; the ninth ends a name that fills them
    std::uint32_t virtual_size;
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
};

bool read_section_header(const ByteSource& source, std::uint64_t table, std::uint32_t index,
                         SectionHeader& header) {
    // The range covers all 40 bytes although only the first 24 are read, so a header cut off by
    // the end of the file fails as a whole.
    SourceCursor cursor(source, FileRange{table + std::uint64_t{index} * section_header_size, section_header_size});
    for (std::size_t i = 0; i < 8; ++i) {
        header.name[i] = static_cast<char>(cursor.u8());  // Name
    }
    header.virtual_size = cursor.u32();     // VirtualSize
    header.virtual_address = cursor.u32();  // VirtualAddress
    header.raw_size = cursor.u32();         // SizeOfRawData
    header.raw_offset = cursor.u32();       // PointerToRawData
    return !cursor.failed();
}

// "/123" names the string table entry at offset 123.
void section_name(const ByteSource& source, const ObjectFile& object, const SectionHeader& header,
                  char* name, std::size_t size) {
    if (header.name[0] != '/') {
        // strncpy leaves no NUL when the name fills the space, hence the explicit one after it;
        // size must be at least 1.
        std::strncpy(name, header.name, size - 1);
        name[size - 1] = '\0';
        return;
    }
    std::uint64_t offset = 0;
    // The ninth byte of header.name stays NUL, so the loop ends after at most seven digits and
    // offset cannot overflow.
    for (const char* digit = header.name + 1; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            // An empty name matches none of the sections looked for, so read_pe passes over this
            // one.
            name[0] = '\0';
            return;
        }
        offset = offset * 10 + static_cast<std::uint64_t>(*digit - '0');
    }
    read_name(source, object.symbol_names, offset, name, size);
}

FileRange section_data(const SectionHeader& header) {
    // The raw size is rounded up to the file alignment, so a smaller virtual size is the true
    // length: virtual 0x1234 with raw 0x1400 gives 0x1234. A virtual size of zero, or one above
    // the raw size, leaves the raw size, as the file holds no more than that.
    const std::uint32_t size = header.virtual_size != 0 && header.virtual_size < header.raw_size
                                   ? header.virtual_size
                                   : header.raw_size;
    return FileRange{header.raw_offset, size};
}

// The COFF header's fields this reader uses.
struct CoffHeader {
    std::uint16_t machine;        // Machine
    std::uint16_t section_count;  // NumberOfSections
    std::uint32_t symbol_table;   // PointerToSymbolTable
    std::uint32_t symbol_count;   // NumberOfSymbols
    std::uint16_t optional_size;  // SizeOfOptionalHeader
};

// The offset of the PE signature the DOS header names, past which the COFF
// header lies; false for a file that is no PE file.
bool find_pe_signature(SourceCursor& file, std::uint64_t& pe_offset) {
    constexpr std::uint64_t dos_new_header_offset = 0x3C;  // e_lfanew
    if (file.u8() != 'M' || file.u8() != 'Z') {
        return false;
    }
    file.seek(dos_new_header_offset);
    pe_offset = file.u32();
    file.seek(pe_offset);
    constexpr unsigned char signature[] = {'P', 'E', 0, 0};
    for (const unsigned char byte : signature) {
        if (file.u8() != byte) {
            return false;
        }
    }
    return true;
}

CoffHeader read_coff_header(SourceCursor& file) {
    CoffHeader header;
    header.machine = file.u16();
    header.section_count = file.u16();
    file.u32();  // TimeDateStamp
    header.symbol_table = file.u32();
    header.symbol_count = file.u32();
    header.optional_size = file.u16();
    file.u16();  // Characteristics
    return header;
}

// ImageBase, where the optional header at the cursor holds it in either
// form; false for a form not known.
bool read_image_base(SourceCursor& file, ObjectFile& object) {
    // The optional header's magic, and where ImageBase lies in each form.
    constexpr std::uint16_t pe32_magic = 0x10B, pe32_plus_magic = 0x20B;
    constexpr std::uint64_t pe32_image_base = 28, pe32_plus_image_base = 24;
    const std::uint64_t optional_header = file.offset();
    const std::uint16_t magic = file.u16();
    if (magic == pe32_magic) {
        file.seek(optional_header + pe32_image_base);
        object.preferred_start = file.u32();
    } else if (magic == pe32_plus_magic) {
        file.seek(optional_header + pe32_plus_image_base);
        object.preferred_start = file.u64();
    } else {
        return false;
    }
    return true;
}

// The COFF symbol table and the string table after it, which begins with
// its own size; none where that size cannot be read.
void read_symbol_table(const ByteSource& source, std::uint32_t symbol_table, std::uint32_t symbol_count,
                       ObjectFile& object) {
    if (symbol_table != 0) {
        const std::uint64_t strings = symbol_table + std::uint64_t{symbol_count} * symbol_size;
        SourceCursor string_table(source, FileRange{strings, 4});
        const std::uint32_t strings_size = string_table.u32();
        if (!string_table.failed()) {
            object.symbols = bounded(FileRange{symbol_table, std::uint64_t{symbol_count} * symbol_size});
            object.symbol_names = bounded(FileRange{strings, strings_size});
        }
    }
}

// The line sections among the section table's entries.
bool read_sections(const ByteSource& source, ObjectFile& object) {
    for (std::uint32_t i = 0; i < object.section_count; ++i) {
        SectionHeader section;
        if (!read_section_header(source, object.section_table, i, section)) {
            return malformed(object, object.section_table + std::uint64_t{i} * section_header_size);
        }
        char name[32] = {};  // a name not read is none, not the last section's
        section_name(source, object, section, name, sizeof name);
        if (std::strcmp(name, ".debug_line") == 0) {
            object.debug_line = bounded(section_data(section));
        } else if (std::strcmp(name, ".debug_line_str") == 0) {
            object.debug_line_str = bounded(section_data(section));
        }
    }
    return true;
}

// The section addresses of the table, by index.
bool read_section_addresses(const ByteSource& source, const ObjectFile& object, std::uint32_t* section_addresses) {
    for (std::uint32_t i = 0; i < object.section_count; ++i) {
        SectionHeader section;
        if (!read_section_header(source, object.section_table, i, section)) {
            return false;
        }
        section_addresses[i] = section.virtual_address;
    }
    return true;
}

// The function symbol that starts nearest below address, unless a symbol
// of another kind starts between them: a routine ends where the next
// symbol of any kind begins.
struct RoutineSymbol {
    std::uint64_t start;
    std::uint64_t symbol;  // its offset in the table
    std::int32_t section;
    unsigned char name[8];  // the short name, or four zeros and the long name's offset
};

bool nearest_routine(const ByteSource& source, const ObjectFile& object, const std::uint32_t* section_addresses,
                     std::uint64_t address, RoutineSymbol& routine) {
    SourceCursor cursor(source, object.symbols);
    bool found = false;
    routine = RoutineSymbol{};
    std::uint64_t latest_start = 0;
    while (cursor.remaining() >= symbol_size) {
        const std::uint64_t symbol = cursor.offset();
        unsigned char short_name[8];
        for (unsigned char& byte : short_name) {
            byte = cursor.u8();
        }
        const std::uint32_t value = cursor.u32();
        const auto section = static_cast<std::int16_t>(cursor.u16());
        const std::uint16_t type = cursor.u16();
        cursor.u8();  // storage class
        cursor.skip(std::uint64_t{cursor.u8()} * symbol_size);  // auxiliary records
        if (section <= 0 || static_cast<std::uint32_t>(section) > object.section_count) {
            continue;
        }
        const std::uint64_t start = object.preferred_start + section_addresses[section - 1] + std::uint64_t{value};
        // An assembler routine, typed as no function, or a table after it.
        if (start <= address && start > latest_start) {
            latest_start = start;
        }
        if (complex_type(type) != symbol_type_function) {
            continue;
        }
        if (start <= address && (!found || start >= routine.start)) {
            found = true;
            routine.start = start;
            routine.section = section;
            routine.symbol = symbol;
            std::memcpy(routine.name, short_name, sizeof short_name);
        }
    }
    return found && latest_start <= routine.start;
}

// The routine's name into name: its short name, or the string table's.
void routine_symbol_name(const ByteSource& source, const ObjectFile& object, const RoutineSymbol& routine,
                         char* name, std::size_t size) {
    const unsigned char* short_name = routine.name;
    const bool long_name = short_name[0] == 0 && short_name[1] == 0 && short_name[2] == 0 && short_name[3] == 0;
    if (long_name) {
        // Four zero bytes, then the name's offset in the string table.
        SourceCursor cursor(source, object.symbols);
        cursor.seek(routine.symbol + 4);
        read_name(source, object.symbol_names, cursor.u32(), name, size);
    } else {
        const std::size_t length = std::min(size - 1, sizeof routine.name);
        std::memcpy(name, short_name, length);
        name[length] = '\0';
    }
    if (object.strip_underscore && name[0] == '_') {
        std::memmove(name, name + 1, std::strlen(name));
    }
}

}  // namespace

bool read_pe(const ByteSource& source, ObjectFile& object) {
    constexpr std::uint64_t signature_size = 4, coff_header_size = 20;
    SourceCursor file(source, FileRange{0, source.size()});
    std::uint64_t pe_offset = 0;
    if (!find_pe_signature(file, pe_offset)) {
        return false;
    }
    const CoffHeader coff = read_coff_header(file);
    const std::uint64_t optional_header = file.offset();
    if (!read_image_base(file, object)) {
        return malformed(object, optional_header);
    }
    if (file.failed() || coff.section_count > max_sections) {
        return malformed(object, pe_offset);
    }
    object.format = ObjectFormat::pe;
    object.strip_underscore = coff.machine == machine_i386;
    object.section_table = pe_offset + signature_size + coff_header_size + coff.optional_size;
    object.section_count = coff.section_count;
    read_symbol_table(source, coff.symbol_table, coff.symbol_count, object);
    if (!read_sections(source, object)) {
        return false;
    }
    return within(source, object.debug_line) || malformed(object, object.debug_line.offset);
}

void pe_routine_name(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                     char* name, std::size_t size) {
    name[0] = '\0';
    std::uint32_t section_addresses[max_sections];
    RoutineSymbol routine;
    SectionHeader section;
    if (!read_section_addresses(source, object, section_addresses) ||
        !nearest_routine(source, object, section_addresses, address, routine) ||
        !read_section_header(source, object.section_table, static_cast<std::uint32_t>(routine.section - 1), section)) {
        return;
    }
    const std::uint64_t section_end = object.preferred_start + section.virtual_address + section.virtual_size;
    if (address >= section_end) {
        return;
    }
    routine_symbol_name(source, object, routine, name, size);
}

}  // namespace console::lineinfo
