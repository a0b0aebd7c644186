// A little-endian read cursor over a range of the program file, read through
// a small window: the file is read in bounded chunks and never past the
// range's end, or past a limit set inside it. A read that would go further
// yields 0 and leaves the cursor failed until it is restarted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/lineinfo/byte_source.h"

namespace console::lineinfo {

class SourceCursor {
public:
    SourceCursor(const ByteSource& source, const FileRange& range)
        : source_(source), range_(range), end_(range.size), failed_(!within(source, range)) {}
    SourceCursor(const SourceCursor&) = delete;
    SourceCursor& operator=(const SourceCursor&) = delete;

    bool failed() const { return failed_; }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t end() const { return end_; }
    std::uint64_t remaining() const { return failed_ ? 0 : end_ - offset_; }

    // Goes on at position with reads bounded by end (both within the range).
    void restart(std::uint64_t position, std::uint64_t end) {
        if (!within(source_, range_) || end > range_.size || position > end) {
            failed_ = true;
            return;
        }
        failed_ = false;
        end_ = end;
        offset_ = position;
    }

    std::uint8_t u8() {
        if (remaining() == 0 || !fetch()) {
            fail();
            return 0;
        }
        return window_[offset_++ - window_start_];
    }
    std::uint64_t unsigned_of(std::size_t width) {
        if (width > 8 || width > remaining()) {
            fail();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= std::uint64_t{u8()} << (8 * i);
        }
        return failed_ ? 0 : value;
    }
    // count bytes into out, as the file holds them, a window at a time;
    // false, the cursor failed and out undefined, where they do not fit.
    bool bytes(unsigned char* out, std::size_t count) {
        if (count > remaining()) {
            fail();
            return false;
        }
        while (count > 0) {
            if (!fetch()) {
                fail();
                return false;
            }
            const std::size_t at = static_cast<std::size_t>(offset_ - window_start_);
            const std::size_t part = count < window_fill_ - at ? count : window_fill_ - at;
            std::memcpy(out, window_ + at, part);
            out += part;
            offset_ += part;
            count -= part;
        }
        return true;
    }

    std::uint16_t u16() { return static_cast<std::uint16_t>(unsigned_of(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_of(4)); }
    std::uint64_t u64() { return unsigned_of(8); }

    std::uint64_t uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = u8();
            if (failed_) {
                return 0;
            }
            if (shift < 64) {
                value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            }
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
    }

    std::int64_t sleb() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = u8();
            if (failed_) {
                return 0;
            }
            if (shift < 64) {
                value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            }
            shift += 7;
        } while ((byte & 0x80) != 0);
        if (shift < 64 && (byte & 0x40) != 0) {
            value |= ~std::uint64_t{0} << shift;
        }
        return static_cast<std::int64_t>(value);
    }

    // A NUL-terminated text copied into out and cut to size - 1 bytes (out
    // may be null to pass over it); without its NUL inside the bounds the
    // cursor fails and out is empty.
    void text(char* out, std::size_t size) {
        std::size_t length = 0;
        for (;;) {
            const std::uint8_t byte = u8();
            if (failed_) {
                length = 0;
                break;
            }
            if (byte == 0) {
                break;
            }
            if (out != nullptr && length + 1 < size) {
                out[length++] = static_cast<char>(byte);
            }
        }
        if (out != nullptr && size > 0) {
            out[length] = '\0';
        }
    }

    void skip(std::uint64_t count) {
        if (count > remaining()) {
            fail();
            return;
        }
        offset_ += count;
    }

    void seek(std::uint64_t position) {
        if (failed_ || position > end_) {
            fail();
            return;
        }
        offset_ = position;
    }

private:
    static constexpr std::uint32_t window_size = 256;

    bool fetch() {
        if (offset_ >= window_start_ && offset_ - window_start_ < window_fill_) {
            return true;
        }
        const std::uint64_t left = range_.size - offset_;
        const std::uint32_t want = static_cast<std::uint32_t>(left < window_size ? left : window_size);
        window_fill_ = 0;
        if (!source_.read_toward(range_.offset + offset_, window_, want, range_.offset + range_.size)) {
            return false;
        }
        window_start_ = offset_;
        window_fill_ = want;
        return true;
    }

    void fail() {
        failed_ = true;
        offset_ = end_;
    }

    const ByteSource& source_;
    FileRange range_;
    std::uint64_t end_;
    std::uint64_t offset_ = 0;
    bool failed_;
    std::uint64_t window_start_ = 0;
    std::uint32_t window_fill_ = 0;
    unsigned char window_[window_size];
};

// The NUL-terminated name at offset of range, cut to size - 1 bytes; empty
// when it does not end inside the range.
inline void read_name(const ByteSource& source, const FileRange& range, std::uint64_t offset, char* name,
                      std::size_t size) {
    name[0] = '\0';
    SourceCursor cursor(source, range);
    cursor.seek(offset);
    cursor.text(name, size);
}

}  // namespace console::lineinfo
