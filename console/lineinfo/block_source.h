// A file read through a few blocks of static storage: the readers' small
// reads (a cursor's window of 256 bytes) are served from blocks read whole,
// and a read that goes on where the last one ended reads further ahead, up
// to a block's size, so that a lookup is a handful of reads of the file.
#pragma once

#include <cstdint>

#include "console/lineinfo/byte_source.h"

namespace console::lineinfo {

class BlockSource final : public ByteSource {
public:
    // A block's room: the most one read of the file takes.
    static constexpr std::uint32_t block_size = 16 * 1024;

    // Forgets what the blocks held of another file: one source at a time.
    explicit BlockSource(const ByteSource& file);
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    std::uint64_t size() const override { return file_.size(); }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        return read_toward(offset, buffer, size, file_.size());
    }
    bool read_toward(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint64_t until) const override;

private:
    const ByteSource& file_;
};

}  // namespace console::lineinfo
