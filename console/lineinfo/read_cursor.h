// A little-endian read cursor over a byte range that never reads past its
// end: a read that would, yields 0 and leaves the cursor failed for good.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lineinfo {

// Borrows the bytes, which must outlive the cursor. offset_ never exceeds size_, so remaining()
// cannot wrap.
class ReadCursor {
public:
    ReadCursor(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    bool failed() const { return failed_; }
    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return size_ - offset_; }

    std::uint64_t unsigned_of(std::size_t width) {
        if (width > 8 || width > remaining()) {
            return fail();
        }
        std::uint64_t value = 0;
        for (std::size_t i = width; i > 0; --i) {
            // Goes from the last byte to the first, so the bytes 34 12 give 0x12 and then 0x1234.
            value = (value << 8) | data_[offset_ + i - 1];
        }
        offset_ += width;
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(unsigned_of(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(unsigned_of(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_of(4)); }
    std::uint64_t u64() { return unsigned_of(8); }

    void skip(std::uint64_t count) {
        // Compared in 64 bits before the cast, so a count too large for size_t is refused and not
        // cut.
        if (count > remaining()) {
            fail();
            return;
        }
        offset_ += static_cast<std::size_t>(count);
    }

    void seek(std::uint64_t position) {
        if (position > size_) {
            fail();
            return;
        }
        offset_ = static_cast<std::size_t>(position);
    }

private:
    std::uint64_t fail() {
        // Nothing clears failed_, so one check after a series of reads covers them all. Moving to
        // the end leaves 0 bytes remaining, which stops loops that run on remaining().
        failed_ = true;
        offset_ = size_;
        return 0;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace lineinfo
