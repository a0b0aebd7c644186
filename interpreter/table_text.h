// Parsing of the test variant's table text into P, and what the variant
// tells its user of it.
#pragma once

#include <cstddef>
#include <string_view>

namespace interpreter {

inline constexpr std::size_t max_table_text = 1u << 16;

// Why a table is refused: the line that holds one line or token too many.
struct TableRefusal {
    enum class Kind { none, too_many_lines, too_many_tokens };
    Kind kind = Kind::none;
    int line = 0;
};

// Lines end at LF (a CR before it is part of no token); tokens are split by
// single TABs and point into text, which must outlive the run. Refused: a
// 33rd line, or a 7th token on a line.
TableRefusal parse_table_text(const char* text, std::size_t size);

// Why a filled line will do nothing when it runs, though it holds text, or
// will stop the run: its first token is no statement keyword, it begins
// with a TAB, a CR ends none of its lines, LET's operator is none of + - * /,
// or a variable it uses is none of a to z (an INPUT's, which stops the run
// once its number is read). none for a statement that runs,
// and for an empty line. token is what the warning shows: the token at
// fault.
enum class IdleLine {
    none,
    byte_order_mark,
    begins_with_tab,
    blank_in_keyword,
    not_a_keyword,
    lone_carriage_return,
    no_operator,
    no_variable,
    no_variable_to_read,
};
IdleLine idle_line(int line, std::string_view& token);
IdleLine idle_line(int line);

// Whether a line of the table is END, which ends the run.
bool has_end();

}  // namespace interpreter
