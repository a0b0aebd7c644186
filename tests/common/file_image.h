// A program file's bytes for the reader's tests: read whole, kept with the
// source that reads them, and fields of them read and set little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/memory_source.h"

namespace testing_support {

using Bytes = std::vector<unsigned char>;

class FileImage {
public:
    explicit FileImage(Bytes bytes) : bytes_(std::move(bytes)), source_(bytes_.data(), bytes_.size()) {}
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    const console::lineinfo::ByteSource& source() const { return source_; }
    bool empty() const { return bytes_.empty(); }

private:
    Bytes bytes_;
    MemorySource source_;
};

inline Bytes file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::uint64_t little_endian_field(const Bytes& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

inline void put_little_endian(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// One field of a header, to be set.
struct Field {
    std::size_t at;
    int width;
    std::uint64_t value;
};

inline void set_field(Bytes& bytes, const Field& field) {
    for (int i = 0; i < field.width; ++i) bytes[field.at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(field.value >> (8 * i));
}

}  // namespace testing_support
