/*
 * Holds the program table and the variables, and turns line and position numbers from 1 into
 * indexes without checking them.
 */
#include "program_table.h"

namespace interpreter {

Token P[line_count][tokens_per_line];
std::int32_t PROMENNE[variable_count];

void set_token(int line, int position, Token token) { P[line - 1][position - 1] = token; }

void empty_program_table() {
    for (auto& line : P) {
        for (Token& token : line) {
            token = Token{};
        }
    }
}

}  // namespace interpreter
