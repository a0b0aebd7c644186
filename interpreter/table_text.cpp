/*
 * Splits the table text into the cells of P in one pass, then judges the filled table without
 * running it. parse_table_text stores views into the caller's buffer; idle_line and has_end read
 * only P, so they must come after the filling. A refusal ends the parse at once and leaves the
 * cells set before it in place.
 */
#include "table_text.h"

#include "program_table.h"

namespace interpreter {

TableRefusal parse_table_text(const char* text, std::size_t size) {
    int line = 1;
    int position = 1;
    std::size_t token_start = 0;
    // Runs one step past the last byte, where a made-up LF closes a last line that has no line
    // end; text[size] itself is not read.
    for (std::size_t at = 0; at <= size; ++at) {
        const bool at_end = at == size;
        const char c = at_end ? '\n' : text[at];
        if (c != '\t' && c != '\n') {
            continue;
        }
        std::size_t token_end = at;
        if (c == '\n' && token_end > token_start && text[token_end - 1] == '\r') {
            --token_end;
        }
        // After "END\n" the last step finds position 1 and no bytes, so a final LF does not count
        // as a 33rd line. Empty lines elsewhere do count.
        const bool empty_last_line = at_end && position == 1 && token_end == token_start;
        if (!empty_last_line) {
            if (line > line_count) {
                return {TableRefusal::Kind::too_many_lines, line};
            }
            // Positions count, not bytes: a TAB after the sixth token is refused even with nothing
            // behind it.
            if (position > tokens_per_line) {
                return {TableRefusal::Kind::too_many_tokens, line};
            }
            set_token(line, position, Token(text + token_start, token_end - token_start));
        }
        token_start = at + 1;
        if (c == '\t') {
            ++position;
        } else {
            ++line;
            position = 1;
        }
    }
    return {};
}

namespace {

// Only the first byte decides: "abc" gives 97 - 96 = 1 and passes.
bool names_a_variable(Token token) {
    const std::int32_t number = variable_number(token);
    return number >= 1 && number <= variable_count;
}

bool is_operator(Token token) {
    return tokens_equal(token, "+") || tokens_equal(token, "-") || tokens_equal(token, "*") || tokens_equal(token, "/");
}

}  // namespace

IdleLine idle_line(int line, std::string_view& token) {
    const Token* cells = P[line - 1];
    const Token keyword = cells[0];
    token = keyword;
    // Comes before the keyword tests, which would otherwise blame the keyword for a CR inside it.
    for (int position = 0; position < tokens_per_line; ++position) {
        if (cells[position].find('\r') != Token::npos) {
            token = cells[position];
            return IdleLine::lone_carriage_return;
        }
    }
    if (keyword.empty()) {
        for (int position = 1; position < tokens_per_line; ++position) {
            if (!cells[position].empty()) {
                return IdleLine::begins_with_tab;
            }
        }
        return IdleLine::none;
    }
    const bool input_or_print = tokens_equal(keyword, "INPUT") || tokens_equal(keyword, "PRINT");
    if (input_or_print && !names_a_variable(cells[1])) {
        token = cells[1];
        return tokens_equal(keyword, "INPUT") ? IdleLine::no_variable_to_read : IdleLine::no_variable;
    }
    if (tokens_equal(keyword, "LET")) {
        // In LET c = a + b the operator is cell 4 and the variables cells 1, 3 and 5; cell 2 is
        // not checked.
        if (!is_operator(cells[4])) {
            token = cells[4];
            return IdleLine::no_operator;
        }
        for (const int position : {1, 3, 5}) {
            if (!names_a_variable(cells[position])) {
                token = cells[position];
                return IdleLine::no_variable;
            }
        }
        return IdleLine::none;
    }
    if (input_or_print || tokens_equal(keyword, "END")) {
        return IdleLine::none;
    }
    if (line == 1 && keyword.substr(0, 3) == "\xEF\xBB\xBF") {
        return IdleLine::byte_order_mark;
    }
    return keyword.find(' ') != Token::npos ? IdleLine::blank_in_keyword : IdleLine::not_a_keyword;
}

IdleLine idle_line(int line) {
    std::string_view token;
    return idle_line(line, token);
}

bool has_end() {
    for (int line = 1; line <= line_count; ++line) {
        if (tokens_equal(P[line - 1][0], "END")) {
            return true;
        }
    }
    return false;
}

}  // namespace interpreter
