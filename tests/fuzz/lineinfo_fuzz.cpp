// The debug-information reader over damaged copies of the program files
// (truncated, bytes flipped) and over arbitrary small files: it must never
// read out of bounds, and its answers must stay within their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/lineinfo/lineinfo.h"
#include "tests/common/memory_source.h"

namespace {

std::vector<std::uint8_t> load(const char* variable, const char* fallback) {
    const char* path = std::getenv(variable);
    std::ifstream file(path != nullptr ? path : fallback, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A program file that is missing would make its modes test nothing: in CI
// that is a failure.
std::vector<std::uint8_t> required(const char* variable, const char* fallback) {
    std::vector<std::uint8_t> bytes = load(variable, fallback);
    if (bytes.empty() && std::getenv("CI") != nullptr) {
        std::fprintf(stderr, "lineinfo_fuzz: no program file at %s\n", fallback);
        std::abort();
    }
    return bytes;
}

const std::vector<std::uint8_t>& program(int which) {
    static const std::vector<std::uint8_t> elf = required("MINIBASIC_FUZZ_ELF", MINIBASIC_NATIVE_EXE);
    static const std::vector<std::uint8_t> pe = required("MINIBASIC_FUZZ_PE", MINIBASIC_WIN32_EXE);
    return which == 0 ? elf : pe;
}

std::uint32_t word(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void look_up(const std::uint8_t* data, std::size_t size, std::uint64_t address) {
    lineinfo::Location location;
    lineinfo::look_up_in(testing_support::MemorySource(data, size), address, 0x400000, location);
    if (std::strlen(location.routine) >= sizeof location.routine || std::strlen(location.file) >= sizeof location.file) {
        std::abort();
    }
}

}  // namespace

// Layout: a mode byte; mode 0 and 1 damage the ELF or the PE program file:
// an address offset (2 bytes), a kept length (4 bytes, as a fraction of
// the file), then patches of 4 bytes offset and 1 byte xor. Any other mode:
// the rest of the input is the whole file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) return 0;
    const int mode = data[0] % 3;
    const std::uint64_t address = 0x401000 + (data[1] | (data[2] << 8));
    if (mode == 2) {
        std::vector<std::uint8_t> file(data + 3, data + size);
        look_up(file.data(), file.size(), address);
        return 0;
    }
    const std::vector<std::uint8_t>& original = program(mode);
    if (original.empty()) return 0;
    std::vector<std::uint8_t> damaged = original;
    const std::uint32_t kept = word(data + 3);
    if (kept < 0x40000000u) damaged.resize(static_cast<std::size_t>(kept % damaged.size()));
    for (std::size_t at = 7; at + 5 <= size; at += 5) {
        if (damaged.empty()) break;
        damaged[word(data + at) % damaged.size()] ^= data[at + 4];
    }
    look_up(damaged.data(), damaged.size(), address);
    return 0;
}
