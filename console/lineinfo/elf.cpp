// ELF32 and ELF64 (little-endian): section headers for the DWARF line
// sections and the symbol table, program headers for the image's start.
#include <bit>
#include <cstring>

#include "object_file.h"
#include "source_cursor.h"

namespace console::lineinfo {
namespace {

constexpr std::uint32_t max_sections = 4096;
constexpr std::uint32_t max_program_headers = 256;
constexpr std::uint32_t section_type_symtab = 2;
constexpr std::uint32_t section_type_note = 7;
constexpr std::uint32_t section_type_nobits = 8;
constexpr std::uint64_t section_flag_compressed = 0x800;
constexpr std::uint32_t segment_type_load = 1;
constexpr std::uint8_t symbol_type_function = 2;

// Sizes the two classes give their entries: Elf64_Shdr and Elf32_Shdr,
// Elf64_Phdr and Elf32_Phdr, Elf64_Sym and Elf32_Sym, an address.
struct Layout {
    bool wide;  // ELF64
    std::size_t section_header_size() const { return wide ? 64 : 40; }
    std::size_t program_header_size() const { return wide ? 56 : 32; }
    std::size_t symbol_size() const { return wide ? 24 : 16; }
    std::size_t address_size() const { return wide ? 8 : 4; }
};

// st_info holds the symbol's binding above its type.
constexpr std::uint8_t symbol_type(std::uint8_t info) { return info & 0xF; }

// A little-endian field of an entry read whole: the host's own load where
// the host is little-endian.
template <typename T>
T field(const unsigned char* bytes) {
    T value;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes, sizeof value);
    } else {
        value = 0;
        for (std::size_t i = sizeof value; i > 0; --i) {
            value = static_cast<T>(value << 8 | bytes[i - 1]);
        }
    }
    return value;
}

// Where an Elf64_Sym and an Elf32_Sym keep st_info, st_shndx, st_value and
// st_size (st_name is first in both).
struct SymbolLayout {
    std::size_t info, section, value, size;
};
constexpr SymbolLayout symbol_64{4, 6, 8, 16}, symbol_32{12, 14, 4, 8};

// Whether the entry is a function whose code holds address.
template <typename Word>
bool holds(const unsigned char* entry, const SymbolLayout& at, std::uint64_t address) {
    if (symbol_type(entry[at.info]) != symbol_type_function || field<std::uint16_t>(entry + at.section) == 0) {
        return false;
    }
    const std::uint64_t value = field<Word>(entry + at.value);
    return address >= value && address - value < field<Word>(entry + at.size);
}

struct SectionHeader {
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t flags;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t link;
};

bool fits(std::uint64_t offset, std::uint64_t size) { return size <= ~std::uint64_t{0} - offset; }

// The next header of the section table at the cursor, which reads the
// table in whole windows: a table of many headers is read once.
bool next_section_header(SourceCursor& table, const Layout& layout, SectionHeader& header) {
    // sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, ...: taken whole.
    unsigned char entry[64];
    if (!table.bytes(entry, layout.section_header_size())) {
        return false;
    }
    header.name = field<std::uint32_t>(entry);
    header.type = field<std::uint32_t>(entry + 4);
    if (layout.wide) {
        header.flags = field<std::uint64_t>(entry + 8);
        header.offset = field<std::uint64_t>(entry + 24);
        header.size = field<std::uint64_t>(entry + 32);
        header.link = field<std::uint32_t>(entry + 40);
    } else {
        header.flags = field<std::uint32_t>(entry + 8);
        header.offset = field<std::uint32_t>(entry + 16);
        header.size = field<std::uint32_t>(entry + 20);
        header.link = field<std::uint32_t>(entry + 24);
    }
    return fits(header.offset, header.size);
}

bool read_section_header(const ByteSource& source, const Layout& layout, std::uint64_t table,
                         std::uint32_t index, SectionHeader& header) {
    const std::uint64_t size = layout.section_header_size();
    SourceCursor cursor(source, FileRange{table + index * size, size});
    return next_section_header(cursor, layout, header);
}

// A section's name through the one cursor over the name table: names that
// lie together are read together, and none twice.
void section_name(SourceCursor& names, std::uint64_t names_size, std::uint32_t offset, char* name, std::size_t size) {
    name[0] = '\0';
    names.restart(0, names_size);
    names.seek(offset);
    names.text(name, size);
}

// The lowest address of a loadable segment: where the file expects its image.
// Read through the cursor over the whole file that read the ELF header, whose
// window most often holds the program headers already.
bool read_preferred_start(SourceCursor& headers, const Layout& layout, std::uint64_t table, std::uint32_t count,
                          std::uint64_t& start) {
    const std::uint64_t size = layout.program_header_size();
    const std::uint32_t read = count < max_program_headers ? count : max_program_headers;
    if (!fits(table, read * size)) {
        return false;
    }
    bool found = false;
    for (std::uint32_t i = 0; i < read; ++i) {
        headers.seek(table + i * size);
        const std::uint32_t type = headers.u32();        // p_type
        if (layout.wide) {
            headers.u32();                               // p_flags
        }
        headers.unsigned_of(layout.address_size());      // p_offset
        const std::uint64_t address = headers.unsigned_of(layout.address_size());  // p_vaddr
        if (headers.failed()) {
            return false;
        }
        if (type == segment_type_load && (!found || address < start)) {
            start = address;
            found = true;
        }
    }
    return found;
}

// The GNU build-id note: its name "GNU", then the id.
void read_build_id(const ByteSource& source, const FileRange& note, ObjectFile& object) {
    constexpr std::uint32_t note_gnu_build_id = 3;
    SourceCursor cursor(source, note);
    const std::uint32_t name_size = cursor.u32();
    const std::uint32_t id_size = cursor.u32();
    const std::uint32_t type = cursor.u32();
    const std::uint32_t name = cursor.u32();  // "GNU\0", little-endian
    if (cursor.failed() || type != note_gnu_build_id || name_size != 4 || name != 0x00554E47u || id_size == 0 ||
        id_size > sizeof object.build_id) {
        return;
    }
    for (std::uint32_t i = 0; i < id_size; ++i) {
        object.build_id[i] = cursor.u8();
    }
    object.build_id_size = cursor.failed() ? 0 : id_size;
}

// .gnu_debuglink: the debug file's name, padded to 4 bytes, then its CRC-32.
void read_debuglink(const ByteSource& source, const FileRange& link, ObjectFile& object) {
    SourceCursor cursor(source, link);
    cursor.text(object.debuglink, sizeof object.debuglink);
    const std::uint64_t name_end = cursor.offset();  // past the name's NUL
    cursor.seek((name_end + 3) & ~std::uint64_t{3});
    object.debuglink_crc = cursor.u32();
    // An empty name, or one cut to the buffer, names no file.
    if (cursor.failed() || name_end == 1 || name_end != std::strlen(object.debuglink) + 1) {
        object.debuglink[0] = '\0';
    }
}

constexpr std::uint8_t class_32 = 1, class_64 = 2;

// The class (32 or 64 bits) that e_ident gives after the magic, or none
// (0) for a file that is no little-endian ELF file. All a PE file meets of
// this reader.
std::uint8_t elf_class(SourceCursor& header) {
    constexpr unsigned char magic[] = {0x7F, 'E', 'L', 'F'};
    constexpr std::uint8_t little_endian = 1;
    for (const unsigned char byte : magic) {
        if (header.u8() != byte) {
            return 0;
        }
    }
    const std::uint8_t file_class = header.u8();
    if (header.u8() != little_endian || (file_class != class_32 && file_class != class_64)) {
        return 0;
    }
    return file_class;
}

// The ELF header's fields past e_ident that this reader uses.
struct FileHeader {
    std::uint64_t program_table;  // e_phoff
    std::uint64_t section_table;  // e_shoff
    std::uint16_t program_count;  // e_phnum
    std::uint16_t section_count;  // e_shnum
    std::uint16_t names_index;    // e_shstrndx
};

// The header at the cursor, past e_ident; false where its entry sizes are
// not the class's or its counts cannot be.
bool read_file_header(SourceCursor& header, const Layout& layout, FileHeader& fields) {
    constexpr std::uint64_t ident_size = 16;
    const std::size_t word = layout.address_size();
    header.seek(ident_size);
    header.u16();  // e_type
    header.u16();  // e_machine
    header.u32();  // e_version
    header.unsigned_of(word);  // e_entry
    fields.program_table = header.unsigned_of(word);
    fields.section_table = header.unsigned_of(word);
    header.u32();  // e_flags
    header.u16();  // e_ehsize
    const std::uint16_t program_entry_size = header.u16();  // e_phentsize
    fields.program_count = header.u16();
    const std::uint16_t section_entry_size = header.u16();  // e_shentsize
    fields.section_count = header.u16();
    fields.names_index = header.u16();
    return !header.failed() && section_entry_size == layout.section_header_size() &&
           program_entry_size == layout.program_header_size() && fields.section_count <= max_sections &&
           fields.names_index < fields.section_count;
}

// The DWARF sections the reader takes, each where it keeps its range and
// whether it is compressed.
struct DwarfSection {
    const char* name;
    FileRange ObjectFile::*range;
    bool ObjectFile::*compressed;
};
constexpr DwarfSection dwarf_sections[] = {
    {".debug_line", &ObjectFile::debug_line, &ObjectFile::debug_line_compressed},
    {".debug_line_str", &ObjectFile::debug_line_str, &ObjectFile::debug_line_str_compressed},
    {".debug_aranges", &ObjectFile::debug_aranges, &ObjectFile::debug_aranges_compressed},
    {".debug_info", &ObjectFile::debug_info, &ObjectFile::debug_info_compressed},
    {".debug_abbrev", &ObjectFile::debug_abbrev, &ObjectFile::debug_abbrev_compressed},
};

// What a section of this name is to the reader: a DWARF section, kept
// compressed or not, the build id, the debuglink or the symbol table.
void take_section(const ByteSource& source, const SectionHeader& section, const char* name, ObjectFile& object,
                  std::uint32_t& symbol_names_index) {
    const FileRange range = bounded(FileRange{section.offset, section.size});
    const bool compressed = (section.flags & section_flag_compressed) != 0;
    for (const DwarfSection& dwarf : dwarf_sections) {
        if (std::strcmp(name, dwarf.name) == 0) {
            object.*dwarf.range = range;
            object.*dwarf.compressed = compressed;
            return;
        }
    }
    if (compressed) {
        return;
    } else if (section.type == section_type_note && std::strcmp(name, ".note.gnu.build-id") == 0) {
        read_build_id(source, range, object);
    } else if (std::strcmp(name, ".gnu_debuglink") == 0) {
        read_debuglink(source, range, object);
    } else if (section.type == section_type_symtab) {
        object.symbols = range;
        symbol_names_index = section.link;
    }
}

// Every section after the empty first, through one cursor over the table
// and one over the names; false, with where, for a header cut short.
bool read_sections(const ByteSource& source, const Layout& layout, const FileHeader& fields, ObjectFile& object,
                   std::uint32_t& symbol_names_index, std::uint64_t& where) {
    const std::uint64_t section_table = fields.section_table;
    SectionHeader names;
    if (!read_section_header(source, layout, section_table, fields.names_index, names)) {
        where = section_table;
        return false;
    }
    const FileRange name_range{names.offset, names.size};
    const std::uint64_t header_size = layout.section_header_size();
    SourceCursor table(source, FileRange{section_table, std::uint64_t{fields.section_count} * header_size});
    SourceCursor name_table(source, name_range);
    table.seek(header_size);  // entry 0 is always empty
    for (std::uint32_t i = 1; i < fields.section_count; ++i) {
        SectionHeader section;
        if (!next_section_header(table, layout, section)) {
            where = section_table + i * header_size;
            return false;
        }
        if (section.type == section_type_nobits) {
            continue;
        }
        char name[32];
        section_name(name_table, name_range.size, section.name, name, sizeof name);
        take_section(source, section, name, object, symbol_names_index);
    }
    return true;
}

// The string table the symbol table links to; without one, no symbols.
void read_symbol_names(const ByteSource& source, const Layout& layout, const FileHeader& fields,
                       std::uint32_t symbol_names_index, ObjectFile& object) {
    SectionHeader symbol_names;
    if (symbol_names_index != 0 && symbol_names_index < fields.section_count &&
        read_section_header(source, layout, fields.section_table, symbol_names_index, symbol_names)) {
        object.symbol_names = bounded(FileRange{symbol_names.offset, symbol_names.size});
    } else {
        object.symbols = FileRange{};
    }
}

}  // namespace

bool read_elf(const ByteSource& source, ObjectFile& object) {
    SourceCursor header(source, FileRange{0, source.size()});
    const std::uint8_t file_class = elf_class(header);
    if (file_class == 0) {
        return false;
    }
    const Layout layout{file_class == class_64};
    FileHeader fields;
    if (!read_file_header(header, layout, fields)) {
        return malformed(object, 0);
    }
    object.format = layout.wide ? ObjectFormat::elf64 : ObjectFormat::elf32;
    if (!read_preferred_start(header, layout, fields.program_table, fields.program_count, object.preferred_start)) {
        return malformed(object, fields.program_table);
    }
    std::uint32_t symbol_names_index = 0;
    std::uint64_t where = 0;
    if (!read_sections(source, layout, fields, object, symbol_names_index, where)) {
        return malformed(object, where);
    }
    if (!within(source, object.debug_line)) {
        return malformed(object, object.debug_line.offset);
    }
    read_symbol_names(source, layout, fields, symbol_names_index, object);
    return true;
}

void elf_routine_name(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                      char* name, std::size_t size) {
    name[0] = '\0';
    const Layout layout{object.format == ObjectFormat::elf64};
    const std::size_t entry_size = layout.symbol_size();
    SourceCursor cursor(source, object.symbols);
    bool found = false;
    std::uint32_t best_name = 0;
    // Entries read whole, several at a time: the scan of every symbol is
    // most of a lookup's work.
    constexpr std::size_t entries_at_once = 16;
    unsigned char entries[entries_at_once * 24];
    while (cursor.remaining() >= entry_size) {
        const std::uint64_t left = cursor.remaining() / entry_size;
        const std::size_t count = left < entries_at_once ? static_cast<std::size_t>(left) : entries_at_once;
        if (!cursor.bytes(entries, count * entry_size)) {
            break;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* entry = entries + i * entry_size;
            if (layout.wide ? holds<std::uint64_t>(entry, symbol_64, address) : holds<std::uint32_t>(entry, symbol_32, address)) {
                best_name = field<std::uint32_t>(entry);
                found = true;
            }
        }
    }
    if (found) {
        read_name(source, object.symbol_names, best_name, name, size);
    }
}

}  // namespace console::lineinfo
