// The debug-information reader over damaged copies of real program files
// (the ELF and PE products, and a DWARF 4 build of each) and over arbitrary
// small files: it must never read out of bounds, and its answers must stay
// within their buffers. Besides damage anywhere, two modes keep the object
// file whole and change only what the line reader sees: one puts new bytes
// in place of the line program, one changes only the sizes and offsets of
// sections, so that the fuzzer's work goes to the line tables' own forms.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/lineinfo/lineinfo.h"
#include "console/lineinfo/object_file.h"
#include "tests/common/memory_source.h"
#include "tests/common/object_layout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes load(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A program file that is missing would make its modes test nothing: in CI
// that is a failure.
Bytes required(const char* variable, const char* fallback) {
    const char* set = std::getenv(variable);
    const char* path = set != nullptr ? set : fallback;
    Bytes bytes = load(path);
    if (bytes.empty()) {
        std::fprintf(stderr, "lineinfo_fuzz: no program file at %s: its inputs test nothing\n", path);
        if (std::getenv("CI") != nullptr) std::abort();
    }
    return bytes;
}

std::uint64_t little_endian(const std::uint8_t* bytes, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// A field of the file's headers that says where or how large a section is.
struct Field {
    std::size_t offset;
    int width;
};

// Read straight from the format's layout, not through the reader under test.
std::vector<Field> elf_section_fields(const Bytes& file) {
    namespace elf = testing_support::layout::elf;
    namespace elf32 = testing_support::layout::elf32;
    namespace elf64 = testing_support::layout::elf64;
    std::vector<Field> fields;
    if (file.size() < 64) return fields;
    const bool wide = file[elf::ei_class] == elf::class_64;
    const int word = wide ? 8 : 4;
    const std::size_t e_shoff = wide ? elf64::e_shoff : elf32::e_shoff;
    const std::size_t e_shnum = wide ? elf64::e_shnum : elf32::e_shnum;
    const std::uint64_t table = little_endian(&file[e_shoff], word);
    const std::uint64_t entry_size = little_endian(&file[wide ? elf64::e_shentsize : elf32::e_shentsize], 2);
    const std::uint64_t count = little_endian(&file[e_shnum], 2);
    fields.push_back({e_shoff, word});
    fields.push_back({e_shnum, 2});
    fields.push_back({wide ? elf64::e_shstrndx : elf32::e_shstrndx, 2});
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = table + i * entry_size;
        if (entry + entry_size > file.size()) break;
        fields.push_back({static_cast<std::size_t>(entry + (wide ? elf64::sh_offset : elf32::sh_offset)), word});
        fields.push_back({static_cast<std::size_t>(entry + (wide ? elf64::sh_size : elf32::sh_size)), word});
    }
    return fields;
}

std::vector<Field> pe_section_fields(const Bytes& file) {
    namespace pe = testing_support::layout::pe;
    std::vector<Field> fields;
    if (file.size() < 0x40) return fields;
    const std::uint64_t coff = little_endian(&file[pe::e_lfanew], 4) + pe::signature_size;
    if (coff + pe::coff_header_size > file.size()) return fields;
    const std::uint64_t count = little_endian(&file[coff + pe::number_of_sections], 2);
    const std::uint64_t table = coff + pe::coff_header_size + little_endian(&file[coff + pe::size_of_optional_header], 2);
    for (const std::size_t at : {pe::number_of_sections, pe::pointer_to_symbol_table, pe::number_of_symbols}) {
        fields.push_back({static_cast<std::size_t>(coff + at), at == pe::number_of_sections ? 2 : 4});
    }
    for (std::uint64_t i = 0; i < count && table + (i + 1) * pe::section_header_size <= file.size(); ++i) {
        for (const std::size_t at : {pe::virtual_size, pe::virtual_address, pe::size_of_raw_data, pe::pointer_to_raw_data}) {
            fields.push_back({static_cast<std::size_t>(table + i * pe::section_header_size + at), 4});
        }
    }
    return fields;
}

struct Program {
    Bytes bytes;
    std::vector<Field> section_fields;
    console::lineinfo::FileRange debug_line;
};

Program prepare(Bytes bytes) {
    Program program{std::move(bytes), {}, {}};
    const testing_support::MemorySource source(program.bytes.data(), program.bytes.size());
    console::lineinfo::ObjectFile object;
    if (console::lineinfo::read_elf(source, object)) {
        program.section_fields = elf_section_fields(program.bytes);
    } else if (console::lineinfo::read_pe(source, object)) {
        program.section_fields = pe_section_fields(program.bytes);
    }
    program.debug_line = object.debug_line;
    return program;
}

const Program& program(int which) {
    static const Program programs[] = {
        prepare(required("MINIBASIC_FUZZ_ELF", MINIBASIC_NATIVE_EXE)),
        prepare(required("MINIBASIC_FUZZ_PE", MINIBASIC_WIN32_EXE)),
        prepare(required("MINIBASIC_FUZZ_ELF_DWARF4", MINIBASIC_NATIVE_DWARF4_EXE)),
        prepare(required("MINIBASIC_FUZZ_PE_DWARF4", MINIBASIC_WIN32_DWARF4_EXE)),
    };
    return programs[which % 4];
}

void look_up(const std::uint8_t* data, std::size_t size, std::uint64_t address) {
    console::lineinfo::Location location;
    console::lineinfo::look_up_in(testing_support::MemorySource(data, size), address, 0x400000, location);
    if (std::strlen(location.routine) >= sizeof location.routine || std::strlen(location.file) >= sizeof location.file) {
        std::abort();
    }
}

enum Mode { damage, new_line_program, section_sizes, whole_file, modes };

}  // namespace

// Layout: a mode byte, a program byte (which of the four files), an address
// offset (3 bytes), then by mode:
// - damage: a kept length (4 bytes, as a fraction of the file), then
//   patches of 4 bytes offset and 1 byte xor;
// - new_line_program: the bytes that stand at the start of .debug_line;
// - section_sizes: patches of 2 bytes field index and 4 bytes xor, on the
//   fields that place and size the sections;
// - whole_file: the rest of the input is the whole file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t head = 5;
    if (size < head) return 0;
    const int mode = data[0] % modes;
    const int which = data[1];
    const std::uint64_t address = 0x401000 + little_endian(data + 2, 3);
    data += head;
    size -= head;
    if (mode == whole_file) {
        const Bytes file(data, data + size);
        look_up(file.data(), file.size(), address);
        return 0;
    }
    const Program& original = program(which);
    if (original.bytes.empty()) return 0;
    Bytes changed = original.bytes;
    if (mode == damage) {
        if (size < 4) return 0;
        const std::uint64_t kept = little_endian(data, 4);
        if (kept < 0x40000000u) changed.resize(static_cast<std::size_t>(kept % changed.size()));
        for (std::size_t at = 4; at + 5 <= size && !changed.empty(); at += 5) {
            changed[little_endian(data + at, 4) % changed.size()] ^= data[at + 4];
        }
    } else if (mode == new_line_program) {
        const std::size_t room = static_cast<std::size_t>(original.debug_line.size);
        std::memcpy(changed.data() + original.debug_line.offset, data, size < room ? size : room);
    } else {
        if (original.section_fields.empty()) return 0;
        for (std::size_t at = 0; at + 6 <= size; at += 6) {
            const Field& field = original.section_fields[little_endian(data + at, 2) % original.section_fields.size()];
            for (int i = 0; i < field.width && i < 4; ++i) changed[field.offset + i] ^= data[at + 2 + i];
        }
    }
    look_up(changed.data(), changed.size(), address);
    return 0;
}
