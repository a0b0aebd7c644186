#include "block_source.h"

#include <cstring>

namespace console::lineinfo {
namespace {

constexpr std::uint32_t block_size = BlockSource::block_size;
// A read that does not go on from the last one takes this much: what a
// header, a name or a unit's start needs, without a block's waste.
constexpr std::uint32_t first_read = 2048;
constexpr int block_count = 4;

struct Block {
    std::uint64_t start = 0;
    std::uint32_t fill = 0;
    unsigned char bytes[block_size];
};

// One lookup at a time uses them (its guard, lineinfo.cpp).
Block blocks[block_count];
int next_replaced = 0;
std::uint64_t last_end = ~std::uint64_t{0};
std::uint32_t last_length = 0;

const Block* block_holding(std::uint64_t offset, std::uint32_t size) {
    for (const Block& block : blocks) {
        if (offset >= block.start && offset - block.start <= block.fill && size <= block.fill - (offset - block.start)) {
            return &block;
        }
    }
    return nullptr;
}

}  // namespace

BlockSource::BlockSource(const ByteSource& file) : file_(file) {
    for (Block& block : blocks) {
        block.fill = 0;
    }
    next_replaced = 0;
    last_end = ~std::uint64_t{0};
    last_length = 0;
}

bool BlockSource::read_toward(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint64_t until) const {
    const std::uint64_t file_size = file_.size();
    if (size > block_size || offset > file_size || size > file_size - offset) {
        return file_.read(offset, buffer, size);
    }
    const std::uint64_t end = until < file_size && until > offset ? until : file_size;
    if (const Block* block = block_holding(offset, size)) {
        std::memcpy(buffer, block->bytes + (offset - block->start), size);
        return true;
    }
    // Reads that go on one after another read twice as far each time.
    std::uint64_t length = offset == last_end ? 2 * std::uint64_t{last_length} : first_read;
    length = length < block_size ? length : block_size;
    length = length > size ? length : size;
    length = length < end - offset ? length : end - offset;
    Block& block = blocks[next_replaced];
    next_replaced = (next_replaced + 1) % block_count;
    block.fill = 0;
    if (!file_.read(offset, block.bytes, static_cast<std::uint32_t>(length))) {
        return false;
    }
    block.start = offset;
    block.fill = static_cast<std::uint32_t>(length);
    last_end = offset + length;
    last_length = block.fill;
    std::memcpy(buffer, block.bytes, size);
    return true;
}

}  // namespace console::lineinfo
