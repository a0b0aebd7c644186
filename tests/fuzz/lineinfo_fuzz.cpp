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
    std::vector<Field> fields;
    if (file.size() < 64) return fields;
    const bool wide = file[4] == 2;
    const std::uint64_t table = little_endian(&file[wide ? 0x28 : 0x20], wide ? 8 : 4);
    const std::uint64_t entry_size = little_endian(&file[wide ? 0x3A : 0x2E], 2);
    const std::uint64_t count = little_endian(&file[wide ? 0x3C : 0x30], 2);
    fields.push_back({static_cast<std::size_t>(wide ? 0x28 : 0x20), wide ? 8 : 4});  // e_shoff
    fields.push_back({static_cast<std::size_t>(wide ? 0x3C : 0x30), 2});             // e_shnum
    fields.push_back({static_cast<std::size_t>(wide ? 0x3E : 0x32), 2});             // e_shstrndx
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = table + i * entry_size;
        if (entry + entry_size > file.size()) break;
        fields.push_back({static_cast<std::size_t>(entry + (wide ? 0x18 : 0x10)), wide ? 8 : 4});  // sh_offset
        fields.push_back({static_cast<std::size_t>(entry + (wide ? 0x20 : 0x14)), wide ? 8 : 4});  // sh_size
    }
    return fields;
}

std::vector<Field> pe_section_fields(const Bytes& file) {
    std::vector<Field> fields;
    if (file.size() < 0x40) return fields;
    const std::uint64_t coff = little_endian(&file[0x3C], 4) + 4;
    if (coff + 20 > file.size()) return fields;
    const std::uint64_t count = little_endian(&file[coff + 2], 2);
    const std::uint64_t table = coff + 20 + little_endian(&file[coff + 16], 2);
    fields.push_back({static_cast<std::size_t>(coff + 2), 2});  // NumberOfSections
    fields.push_back({static_cast<std::size_t>(coff + 8), 4});  // PointerToSymbolTable
    fields.push_back({static_cast<std::size_t>(coff + 12), 4});  // NumberOfSymbols
    for (std::uint64_t i = 0; i < count && table + (i + 1) * 40 <= file.size(); ++i) {
        for (const std::uint64_t at : {8, 12, 16, 20}) {  // virtual size and address, raw size and pointer
            fields.push_back({static_cast<std::size_t>(table + i * 40 + at), 4});
        }
    }
    return fields;
}

struct Program {
    Bytes bytes;
    std::vector<Field> section_fields;
    lineinfo::FileRange debug_line;
};

Program prepare(Bytes bytes) {
    Program program{std::move(bytes), {}, {}};
    const testing_support::MemorySource source(program.bytes.data(), program.bytes.size());
    lineinfo::ObjectFile object;
    if (lineinfo::read_elf(source, object)) {
        program.section_fields = elf_section_fields(program.bytes);
    } else if (lineinfo::read_pe(source, object)) {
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
    lineinfo::Location location;
    lineinfo::look_up_in(testing_support::MemorySource(data, size), address, 0x400000, location);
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
