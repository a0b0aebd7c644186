#include "table_text.h"

#include "program_table.h"

namespace interpreter {

TableRefusal parse_table_text(const char* text, std::size_t size) {
    int line = 1;
    int position = 1;
    std::size_t token_start = 0;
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
        const bool empty_last_line = at_end && position == 1 && token_end == token_start;
        if (!empty_last_line) {
            if (line > line_count) {
                return {TableRefusal::Kind::too_many_lines, line};
            }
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

IdleLine idle_line(int line) {
    const Token keyword = P[line - 1][0];
    if (keyword.empty() || tokens_equal(keyword, "INPUT") || tokens_equal(keyword, "PRINT") ||
        tokens_equal(keyword, "LET") || tokens_equal(keyword, "END")) {
        return IdleLine::none;
    }
    if (line == 1 && keyword.substr(0, 3) == "\xEF\xBB\xBF") {
        return IdleLine::byte_order_mark;
    }
    return keyword.find(' ') != Token::npos ? IdleLine::blank_in_keyword : IdleLine::not_a_keyword;
}

}  // namespace interpreter
