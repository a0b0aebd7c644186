// Where the debug-information reader takes its bytes from: the program file,
// or memory in tests.
#pragma once

#include <cstdint>

namespace console::lineinfo {

class ByteSource {
public:
    virtual std::uint64_t size() const = 0;
    // All size bytes at offset, or false.
    virtual bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const = 0;
    // The same, for a reader that will go on reading up to until (the end
    // of its range) and no further: a source that reads ahead stops there.
    virtual bool read_toward(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint64_t until) const {
        static_cast<void>(until);
        return read(offset, buffer, size);
    }

protected:
    ~ByteSource() = default;
};

struct FileRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Whether the range lies wholly inside the file: nothing the file claims
// beyond its own end is ever read.
inline bool within(const ByteSource& source, const FileRange& range) {
    const std::uint64_t file_size = source.size();
    return range.offset <= file_size && range.size <= file_size - range.offset;
}

}  // namespace console::lineinfo
