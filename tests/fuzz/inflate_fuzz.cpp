// The inflater of compressed sections over arbitrary bytes: the first byte
// says the class (its low bit: ELF64), the rest is the section, compression
// header and stream. Whatever the bytes, it stays inside its buffer, and
// what it takes it takes whole: a section inflated to n bytes is refused
// with room for n - 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/lineinfo/inflate.h"
#include "tests/common/memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool wide = (data[0] & 1) != 0;
    const testing_support::MemorySource source(data + 1, size - 1);
    const console::lineinfo::FileRange section{0, size - 1};
    std::vector<unsigned char> out(256 * 1024);
    std::uint64_t inflated = 0;
    const bool taken = console::lineinfo::inflate_section(source, section, wide, out.data(), out.size(), inflated);
    if (!taken && inflated != 0) std::abort();
    if (taken && inflated > 0) {
        std::vector<unsigned char> short_by_one(static_cast<std::size_t>(inflated - 1));
        std::uint64_t again = 7;
        if (console::lineinfo::inflate_section(source, section, wide, short_by_one.data(), short_by_one.size(), again) || again != 0) {
            std::abort();
        }
    }
    return 0;
}
