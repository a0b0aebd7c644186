// Decimal digits into a fixed buffer, for the numbers the console writes
// and the report's error numbers and lines.
#pragma once

#include <cstdint>

namespace console::text {

// The decimal digits of value, written so that they end at end; where they
// begin. They take at most 10 bytes.
inline char* decimal_digits(std::uint32_t value, char* end) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

}  // namespace console::text
