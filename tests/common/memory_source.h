// Bytes in memory as the debug-information reader's source, bounds checked
// as the program file's reads are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/lineinfo/byte_source.h"

namespace testing_support {

class MemorySource final : public console::lineinfo::ByteSource {
public:
    MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        if (offset > size_ || size > size_ - offset) return false;
        std::memcpy(buffer, data_ + offset, size);
        return true;
    }

private:
    const unsigned char* data_;
    std::size_t size_;
};

// The same, counting every read and byte the reader asks for; it may claim
// to be larger than the bytes it holds, as a sparse file is, without the
// memory. The read numbered failing_read (1 for the first) fails, as a
// disk's may, having written part of its buffer.
class CountingSource final : public console::lineinfo::ByteSource {
public:
    CountingSource(const unsigned char* data, std::size_t size, std::uint64_t claimed_size = 0,
                   std::uint64_t failing_read = 0)
        : memory_(data, size), claimed_size_(claimed_size), failing_read_(failing_read) {}
    std::uint64_t size() const override { return claimed_size_ != 0 ? claimed_size_ : memory_.size(); }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        bytes_read_ += size;
        largest_read_ = size > largest_read_ ? size : largest_read_;
        furthest_ = offset + size > furthest_ ? offset + size : furthest_;
        if (++reads_ == failing_read_) {
            memory_.read(offset, buffer, size / 2);
            return false;
        }
        return memory_.read(offset, buffer, size);
    }
    std::uint64_t bytes_read() const { return bytes_read_; }
    std::uint64_t reads() const { return reads_; }
    std::uint32_t largest_read() const { return largest_read_; }
    std::uint64_t furthest() const { return furthest_; }  // the end of the read that reached furthest

private:
    MemorySource memory_;
    std::uint64_t claimed_size_;
    std::uint64_t failing_read_;
    mutable std::uint64_t bytes_read_ = 0;
    mutable std::uint64_t reads_ = 0;
    mutable std::uint32_t largest_read_ = 0;
    mutable std::uint64_t furthest_ = 0;
};

}  // namespace testing_support
