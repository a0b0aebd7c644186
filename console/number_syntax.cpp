/*
 * Converts a text in one pass from left to right: sign, base prefix, then digits, gathered in 64
 * bits and stored as a 32-bit pattern only when the whole text is valid.
 */
#include "number_syntax.h"

namespace console {
namespace {

unsigned digit_worth(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Above each base, so the worth >= base test refuses the character.
    return 99;
}

}  // namespace

bool convert_number(const unsigned char* text, std::size_t length, std::int32_t& value) {
    std::size_t at = 0;
    bool negative = false;
    if (at < length && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    unsigned base = 10;
    if (at < length) {
        switch (text[at]) {
        case '$': case 'x': case 'X': base = 16; ++at; break;
        case '%': base = 2; ++at; break;
        case '&': base = 8; ++at; break;
        case '0':
            if (at + 1 < length && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
                base = 16;
                at += 2;
            }
            break;
        default: break;
        }
    }
    // Refuses an empty text, a sign alone and a prefix alone, such as "-" or "0x".
    if (at == length) {
        return false;
    }
    std::uint64_t magnitude = 0;
    for (; at < length; ++at) {
        const unsigned worth = digit_worth(text[at]);
        if (worth >= base) {
            return false;
        }
        magnitude = magnitude * base + worth;
        // Checked after each digit, so the next step starts from at most 32 bits and cannot
        // overflow 64.
        if (magnitude > 0xFFFFFFFFu) {
            return false;
        }
    }
    // Only decimal is held to the signed range; other bases may fill all 32 bits, so $FFFFFFFF
    // gives -1.
    if (base == 10 && magnitude > (negative ? 2147483648u : 2147483647u)) {
        return false;
    }
    std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        pattern = 0u - pattern;
    }
    value = static_cast<std::int32_t>(pattern);
    return true;
}

}  // namespace console
