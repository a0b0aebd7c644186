// The program table P and the variables PROMENNE.
#pragma once

#include <cstdint>
#include <string_view>

namespace interpreter {

// A token as the table holds it; the empty token is the empty view.
using Token = std::string_view;

inline constexpr int line_count = 32;
inline constexpr int tokens_per_line = 6;
inline constexpr int variable_count = 26;

extern Token P[line_count][tokens_per_line];
extern std::int32_t PROMENNE[variable_count];

// The run loop's state (main.cpp): the line being run, and whether its END
// has been run.
extern std::int32_t AKTUALNIPRIKAZ;
extern bool KONEC;

// Fills P with the program to run. Built once in each executable: the
// built-in program, or the table the test variant reads.
void fill_program_table();

// line 1..32, position 1..6.
void set_token(int line, int position, Token token);

// Every cell back to the empty token; the exit sequence's first step.
void empty_program_table();

inline bool tokens_equal(Token a, Token b) { return a == b; }

// The number of the variable a token names: its first byte minus 96. Only
// 1..26 name a variable; the empty token gives 0.
inline std::int32_t variable_number(Token token) {
    return token.empty() ? 0 : static_cast<std::int32_t>(static_cast<unsigned char>(token[0])) - 96;
}

}  // namespace interpreter
