// What the line lookup needs from a program file, read by the reader of its
// object format (ELF or PE/COFF).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/lineinfo/byte_source.h"

namespace console::lineinfo {

enum class ObjectFormat { elf32, elf64, pe };

struct ObjectFile {
    ObjectFormat format = ObjectFormat::elf64;
    // The address the file expects its image to start at; the difference to
    // where it really lies is the load bias of every address in it.
    std::uint64_t preferred_start = 0;
    FileRange debug_line;
    FileRange debug_line_str;
    // ELF: the index of units by address and what it leads through to a
    // unit's line program; empty where a section is missing.
    FileRange debug_aranges;
    FileRange debug_info;
    FileRange debug_abbrev;
    bool debug_aranges_compressed = false;
    bool debug_info_compressed = false;
    bool debug_abbrev_compressed = false;
    // ELF: line sections kept compressed (SHF_COMPRESSED), to be inflated
    // before they are read.
    bool debug_line_compressed = false;
    bool debug_line_str_compressed = false;
    // ELF: the build's id (its GNU build-id note), and the debug file that
    // its .gnu_debuglink names, with that file's CRC-32.
    unsigned char build_id[64] = {};
    std::uint32_t build_id_size = 0;
    char debuglink[256] = {};
    std::uint32_t debuglink_crc = 0;
    FileRange symbols;       // ELF .symtab, or the COFF symbol table
    FileRange symbol_names;  // ELF .strtab, or the COFF string table
    // PE only: where the section table lies, for symbols' section numbers.
    std::uint64_t section_table = 0;
    std::uint32_t section_count = 0;
    bool strip_underscore = false;
    // A file of the format whose headers claim more than it holds: where
    // the first that does not fit begins.
    bool malformed = false;
    std::uint64_t malformed_at = 0;
};

// The most of one section a lookup reads or scans: far more than a program
// of this kind holds (its own take some hundred KiB), so that a file that
// claims gigabytes costs no more than one that holds them; what passes it
// is not used.
inline constexpr std::uint64_t max_section_read = std::uint64_t{16} << 20;

inline FileRange bounded(const FileRange& range) {
    return {range.offset, range.size < max_section_read ? range.size : max_section_read};
}

// Marks the file malformed from at on; false, for its reader to return.
inline bool malformed(ObjectFile& object, std::uint64_t at) {
    object.malformed = true;
    object.malformed_at = at;
    return false;
}

// False when the bytes are not a file of that format this reader can use,
// or when a section it needs claims more than the file holds (malformed).
bool read_elf(const ByteSource& source, ObjectFile& object);
bool read_pe(const ByteSource& source, ObjectFile& object);

// The name of the routine whose code holds address (a file address), cut to
// size - 1 bytes; empty when none.
void elf_routine_name(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                      char* name, std::size_t size);
void pe_routine_name(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                     char* name, std::size_t size);

}  // namespace console::lineinfo
