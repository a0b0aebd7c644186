// What a terminal shows as text rather than takes as a control: the
// printable ASCII bytes and the UTF-8 characters from U+00A0 up. Names read
// from a file and messages that quote one hold to it, so that no byte of
// theirs moves a cursor, ends a line or starts an escape sequence.
#pragma once

#include <cstddef>

namespace console::text {

// The length of the printable character at text's start (size bytes at
// hand): 1 for a byte 0x20 to 0x7E; 2 to 4 for a valid UTF-8 sequence of a
// character past the C1 controls; 0 for a control (C0, DEL, C1 raw or in
// UTF-8) and for a byte of no valid character (a lone, overlong or cut
// sequence, a surrogate, past U+10FFFF).
inline std::size_t printable_character(const unsigned char* text, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        return lead >= 0x20 && lead < 0x7F ? 1 : 0;
    }
    const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || length > size) {
        return 0;
    }
    // The second byte's range rules out overlong forms, surrogates and
    // values past U+10FFFF; C2 80..9F are the C1 controls.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : lead == 0xC2 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (text[1] < low || text[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Whether the NUL-terminated text is printable characters alone.
inline bool is_printable(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t size = 0;
    while (bytes[size] != 0) {
        ++size;
    }
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = printable_character(bytes + at, size - at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

}  // namespace console::text
