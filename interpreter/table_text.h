// Parsing of the test variant's table text into P.
#pragma once

#include <cstddef>

namespace interpreter {

inline constexpr std::size_t max_table_text = 1u << 16;

// Lines end at LF (a CR before it is part of no token); tokens are split by
// single TABs and point into text, which must outlive the run. False for
// more than 32 lines or 6 tokens on a line.
bool parse_table_text(const char* text, std::size_t size);

}  // namespace interpreter
