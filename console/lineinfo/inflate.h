// What the reader takes from zlib: a section that ELF keeps compressed
// (SHF_COMPRESSED: a compression header, then a zlib stream), inflated into
// memory, and the CRC-32 that names a debug file's contents.
#pragma once

#include <cstdint>

#include "console/lineinfo/byte_source.h"

namespace console::lineinfo {

// Inflates section (its header of the class wide says) into out, which
// holds capacity bytes, and gives the size it inflates to. False when it is
// no zlib stream, is damaged, ends early or inflates to another size than
// its header gives, or when that size does not fit.
bool inflate_section(const ByteSource& source, const FileRange& section, bool wide, unsigned char* out,
                     std::uint64_t capacity, std::uint64_t& size);

// The size the section (its compression header of the class wide says)
// inflates to; false when it is no zlib-compressed section.
bool compressed_size(const ByteSource& source, const FileRange& section, bool wide, std::uint64_t& size);

// Inflates the section's stream into out, which holds inflated bytes (its
// size, as compressed_size gives it), until wanted of them are out or the
// stream ends: produced says how many, whole whether the stream ended there
// at its header's size. False where it is damaged before wanted bytes are
// out; damage past them is not looked for.
bool inflate_prefix(const ByteSource& source, const FileRange& section, bool wide, unsigned char* out,
                    std::uint64_t inflated, std::uint64_t wanted, std::uint64_t& produced, bool& whole);

// The CRC-32 of bytes (zlib's, which a debuglink gives), going on from crc.
std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* bytes, std::uint32_t size);

}  // namespace console::lineinfo
