// Text built in fixed buffers, cut where the buffer ends: the report's
// lines and the names read from debug information. Below the console and
// the line reader both; it uses nothing of either.
#pragma once

#include <cstddef>

namespace console::text {

// Appends text to out, which holds length bytes of capacity, and ends it
// with a NUL (out has room for capacity + 1); the new length.
inline std::size_t append_bounded(char* out, std::size_t length, std::size_t capacity, const char* text) {
    while (*text != '\0' && length < capacity) {
        out[length++] = *text++;
    }
    out[length] = '\0';
    return length;
}

// The same for count bytes of text, which needs no NUL of its own.
inline std::size_t append_bounded(char* out, std::size_t length, std::size_t capacity, const char* text,
                                  std::size_t count) {
    for (std::size_t i = 0; i < count && length < capacity; ++i) {
        out[length++] = text[i];
    }
    out[length] = '\0';
    return length;
}

}  // namespace console::text
