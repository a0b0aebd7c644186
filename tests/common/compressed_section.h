// A section as ELF keeps one compressed (SHF_COMPRESSED): Elf64_Chdr or
// Elf32_Chdr (type, [reserved,] size, alignment), then the zlib stream of
// its contents. The header's type and size are the caller's to give.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>

#include "tests/common/file_image.h"

namespace testing_support {

inline Bytes compression_header(bool wide, std::uint32_t type, std::uint64_t size) {
    Bytes bytes;
    put_little_endian(bytes, type, 4);
    if (wide) put_little_endian(bytes, 0, 4);
    put_little_endian(bytes, size, wide ? 8 : 4);
    put_little_endian(bytes, 1, wide ? 8 : 4);  // alignment
    return bytes;
}

inline Bytes compressed_section(const Bytes& contents, bool wide, std::uint32_t type, std::uint64_t size) {
    Bytes bytes = compression_header(wide, type, size);
    uLongf length = compressBound(static_cast<uLong>(contents.size()));
    Bytes stream(length);
    EXPECT_EQ(compress(stream.data(), &length, contents.data(), static_cast<uLong>(contents.size())), Z_OK);
    bytes.insert(bytes.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
    return bytes;
}

}  // namespace testing_support
