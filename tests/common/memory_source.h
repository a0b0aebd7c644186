// Bytes in memory as the debug-information reader's source, bounds checked
// as the program file's reads are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/lineinfo/byte_source.h"

namespace testing_support {

class MemorySource final : public lineinfo::ByteSource {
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

}  // namespace testing_support
