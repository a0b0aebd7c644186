// The whole-number syntax of the console: an optional sign, an optional base
// prefix ($ x X 0x 0X for 16, % for 2, & for 8) and digits of the base.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// True and the value for a valid text; false leaves value untouched.
bool convert_number(const unsigned char* text, std::size_t length, std::int32_t& value);

}  // namespace console
