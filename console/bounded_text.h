// Text built in fixed buffers, cut where the buffer ends: the report's
// lines and the names read from debug information.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// Appends text to out, which holds length bytes of capacity, and ends it
// with a NUL (out has room for capacity + 1); the new length.
inline std::size_t append_bounded(char* out, std::size_t length, std::size_t capacity, const char* text) {
    while (*text != '\0' && length < capacity) {
        out[length++] = *text++;
    }
    out[length] = '\0';
    return length;
}

// The decimal digits of value, written so that they end at end; where they
// begin. They take at most 10 bytes.
inline char* decimal_digits(std::uint32_t value, char* end) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

}  // namespace console
