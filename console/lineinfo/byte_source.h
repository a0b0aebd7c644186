// Where the debug-information reader takes its bytes from: the program file,
// or memory in tests.
#pragma once

#include <cstdint>

namespace lineinfo {

class ByteSource {
public:
    // All size bytes at offset, or false.
    virtual bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const = 0;

protected:
    ~ByteSource() = default;
};

}  // namespace lineinfo
