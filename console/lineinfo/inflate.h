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

// The CRC-32 of bytes (zlib's, which a debuglink gives), going on from crc.
std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* bytes, std::uint32_t size);

}  // namespace console::lineinfo
