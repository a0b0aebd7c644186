#include "inflate.h"

#include <cstddef>

#include <zlib.h>

#include "source_cursor.h"

namespace console::lineinfo {
namespace {

constexpr std::uint32_t compression_zlib = 1;  // ELFCOMPRESS_ZLIB

// zlib's memory for one stream (its state and a 32 KiB window) from static
// storage, handed out in order and taken back whole: nothing is allocated.
alignas(16) unsigned char arena[64 * 1024];
std::size_t arena_used = 0;

void* from_arena(void*, uInt items, uInt size) {
    const std::size_t wanted = (std::size_t{items} * size + 15) & ~std::size_t{15};
    if (size != 0 && wanted / size < items) {
        return Z_NULL;
    }
    if (wanted > sizeof arena - arena_used) {
        return Z_NULL;
    }
    void* block = arena + arena_used;
    arena_used += wanted;
    return block;
}

void back_to_arena(void*, void*) {}

std::uint64_t header_size(bool wide) { return wide ? 24 : 12; }

}  // namespace

bool compressed_size(const ByteSource& source, const FileRange& section, bool wide, std::uint64_t& size) {
    SourceCursor header(source, section);  // refuses a section past the file's end
    // Elf64_Chdr: type, reserved, size, alignment; Elf32_Chdr: type, size,
    // alignment. The alignment is of no use here.
    const std::uint32_t type = header.u32();
    if (wide) {
        header.u32();
    }
    size = header.unsigned_of(wide ? 8 : 4);
    return !header.failed() && section.size >= header_size(wide) && type == compression_zlib && size <= 0xFFFFFFFFu;
}

bool inflate_prefix(const ByteSource& source, const FileRange& section, bool wide, unsigned char* out,
                    std::uint64_t inflated, std::uint64_t wanted, std::uint64_t& produced, bool& whole) {
    produced = 0;
    whole = false;
    arena_used = 0;
    z_stream stream{};
    stream.zalloc = from_arena;
    stream.zfree = back_to_arena;
    if (wanted > inflated || inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(wanted);
    // The stream after its header, in 256-byte chunks. Each chunk is taken
    // whole unless the stream ends in it or the output asked for is full: a
    // stream that goes on past its header's size is damaged.
    std::uint64_t at = section.offset + header_size(wide);
    const std::uint64_t end = section.offset + section.size;
    unsigned char chunk[256];
    int status = Z_OK;
    // A whole inflation goes on to the stream's end and its check.
    while (status == Z_OK && at < end && (stream.total_out < wanted || wanted == inflated)) {
        const std::uint32_t part = end - at < sizeof chunk ? static_cast<std::uint32_t>(end - at) : sizeof chunk;
        if (!source.read_toward(at, chunk, part, end)) {
            break;
        }
        at += part;
        stream.next_in = chunk;
        stream.avail_in = part;
        status = inflate(&stream, Z_NO_FLUSH);
        const bool output_full = stream.total_out == wanted && wanted < inflated;
        if (status == Z_OK && stream.avail_in != 0 && !output_full) {
            status = Z_DATA_ERROR;
        }
    }
    produced = stream.total_out;
    whole = status == Z_STREAM_END && produced == inflated;
    inflateEnd(&stream);
    return whole || (status == Z_OK && produced == wanted);
}

bool inflate_section(const ByteSource& source, const FileRange& section, bool wide, unsigned char* out,
                     std::uint64_t capacity, std::uint64_t& size) {
    size = 0;
    std::uint64_t inflated = 0, produced = 0;
    bool whole = false;
    if (!compressed_size(source, section, wide, inflated) || inflated > capacity ||
        !inflate_prefix(source, section, wide, out, inflated, inflated, produced, whole) || !whole) {
        return false;
    }
    size = inflated;
    return true;
}

std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* bytes, std::uint32_t size) {
    return static_cast<std::uint32_t>(crc32(crc, bytes, size));
}

}  // namespace console::lineinfo
