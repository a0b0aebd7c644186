// Where the object formats keep the fields the tests read and set, written
// from the formats' own definitions (the ELF gABI, Microsoft's PE format
// document), not from the reader under test. Offsets in bytes.
#pragma once

#include <cstddef>

namespace testing_support::layout {

namespace elf {
// e_ident
inline constexpr std::size_t ei_class = 4, ei_data = 5;
inline constexpr unsigned char class_32 = 1, class_64 = 2;
}  // namespace elf

namespace elf64 {
inline constexpr std::size_t e_phoff = 0x20, e_shoff = 0x28, e_shentsize = 0x3A, e_phnum = 0x38, e_shnum = 0x3C,
                             e_shstrndx = 0x3E;
inline constexpr std::size_t section_header_size = 64, sh_name = 0, sh_type = 4, sh_flags = 8, sh_offset = 24,
                             sh_size = 32, sh_link = 40;
inline constexpr std::size_t program_header_size = 56, p_type = 0, p_vaddr = 16;
inline constexpr std::size_t symbol_size = 24, st_name = 0, st_info = 4, st_value = 8, st_size = 16;
}  // namespace elf64

namespace elf32 {
inline constexpr std::size_t e_shoff = 0x20, e_shentsize = 0x2E, e_shnum = 0x30, e_shstrndx = 0x32;
inline constexpr std::size_t sh_offset = 16, sh_size = 20;
}  // namespace elf32

namespace pe {
inline constexpr std::size_t e_lfanew = 0x3C, signature_size = 4, coff_header_size = 20, section_header_size = 40,
                             symbol_size = 18;
// COFF header fields
inline constexpr std::size_t machine = 0, number_of_sections = 2, pointer_to_symbol_table = 8, number_of_symbols = 12,
                             size_of_optional_header = 16;
// Section header fields
inline constexpr std::size_t virtual_size = 8, virtual_address = 12, size_of_raw_data = 16,
                             pointer_to_raw_data = 20;
// Symbol record fields
inline constexpr std::size_t symbol_value = 8, symbol_section = 12, symbol_type = 14;
}  // namespace pe

}  // namespace testing_support::layout
