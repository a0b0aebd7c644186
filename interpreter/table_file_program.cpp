// The test variant's program: the table comes from the file named by
// MINIBASIC_TABLE, one program line per text line, tokens separated by
// single TABs. Only this variant reads the environment or a file. What it
// cannot take it refuses as a compiler would, FILE:LINE: error: what is
// wrong, on standard error with status 2; a line that will do nothing when
// it runs gets a warning, and the run goes on as the table says. A run that
// stops with a run-time error says on standard error which line of the
// table it stopped in (standard output keeps the report).
#include <cstdio>
#include <cstdlib>

#include "console/termination.h"
#include "program_table.h"
#include "table_text.h"
#include "platform/platform.h"

namespace interpreter {
namespace {

// One byte over the limit, to tell a full table from a longer one.
char table_text[max_table_text + 1];
// A path of any length in UTF-8: up to three bytes for each of the 32,767
// UTF-16 units that Windows allows.
char table_path[32767 * 3 + 1];

constexpr int status_refused = 2;

[[noreturn]] void refuse(const char* why) {
    std::fprintf(stderr, "minibasic-table: error: %s\n", why);
    std::exit(status_refused);
}

// The system's own words for the failure just seen.
[[noreturn]] void refuse_file(const char* what) {
    char words[256];
    platform::last_error_text(words, sizeof words);
    std::fprintf(stderr, "%s: error: %s: %s\n", table_path, what, words);
    std::exit(status_refused);
}

[[noreturn]] void refuse_line(int line, const char* why) {
    std::fprintf(stderr, "%s:%d: error: %s\n", table_path, line, why);
    std::exit(status_refused);
}

void warn_of_idle_lines() {
    for (int line = 1; line <= line_count; ++line) {
        const Token keyword = P[line - 1][0];
        const int shown = keyword.size() < 40 ? static_cast<int>(keyword.size()) : 40;
        switch (idle_line(line)) {
        case IdleLine::none:
            break;
        case IdleLine::byte_order_mark:
            std::fprintf(stderr, "%s:%d: warning: the file begins with a UTF-8 byte-order mark, so this line does nothing\n",
                         table_path, line);
            break;
        case IdleLine::blank_in_keyword:
            std::fprintf(stderr, "%s:%d: warning: '%.*s' holds a blank where a TAB would end the keyword: the line does nothing\n",
                         table_path, line, shown, keyword.data());
            break;
        case IdleLine::not_a_keyword:
            std::fprintf(stderr, "%s:%d: warning: '%.*s' is no statement (INPUT, PRINT, LET, END): the line does nothing\n",
                         table_path, line, shown, keyword.data());
            break;
        }
    }
}

// FILE:LINE: run-time error N, for the line the run stopped in; FILE: and
// the error alone where no line was running (after END, or past the last
// line). Run in the exit sequence, maybe inside a fault's handling: it
// writes with the platform's own call, from a buffer of its own.
char stop_message[sizeof table_path + 64];

std::size_t append(std::size_t length, const char* text) {
    while (*text != '\0' && length < sizeof stop_message - 1) {
        stop_message[length++] = *text++;
    }
    return length;
}

std::size_t append_number(std::size_t length, std::uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0 && length < sizeof stop_message - 1) {
        stop_message[length++] = digits[--count];
    }
    return length;
}

void tell_where_the_run_stopped() {
    const console::RuntimeError error = console::stopping_error();
    if (error == console::no_error) {
        return;
    }
    std::size_t length = append(0, table_path);
    if (!KONEC && AKTUALNIPRIKAZ >= 1 && AKTUALNIPRIKAZ <= line_count) {
        length = append(length, ":");
        length = append_number(length, static_cast<std::uint32_t>(AKTUALNIPRIKAZ));
    }
    length = append(length, ": run-time error ");
    length = append_number(length, error);
    length = append(length, platform::text_line_end());
    std::uint32_t written = 0;
    platform::write(platform::standard_handle(platform::StandardHandle::error), stop_message,
                    static_cast<std::uint32_t>(length), written);
}

}  // namespace

void fill_program_table() {
    if (!platform::environment_setting("MINIBASIC_TABLE", table_path, sizeof table_path) || table_path[0] == '\0') {
        refuse("MINIBASIC_TABLE names no table file");
    }
    // Read to its end, whatever kind of file it is (a pipe, /proc, a
    // device), up to one byte past the limit.
    const platform::Handle file = platform::open_for_reading(table_path);
    if (file == platform::invalid_handle) {
        refuse_file("cannot open the table");
    }
    std::size_t size = 0;
    for (;;) {
        std::uint32_t count = 0;
        const std::uint32_t room = static_cast<std::uint32_t>(sizeof table_text - size);
        if (room == 0) {
            break;
        }
        if (!platform::read(file, table_text + size, room, count)) {
            if (platform::last_error() == platform::error_broken_pipe) {
                break;  // a pipe whose writer has gone: its end
            }
            platform::close_file(file);
            refuse_file("cannot read the table");
        }
        if (count == 0) {
            break;
        }
        size += count;
    }
    platform::close_file(file);
    if (size > max_table_text) {
        std::fprintf(stderr, "%s: error: more than 65536 bytes, the most a table file may hold\n", table_path);
        std::exit(status_refused);
    }
    const TableRefusal refusal = parse_table_text(table_text, size);
    if (refusal.kind == TableRefusal::Kind::too_many_lines) {
        refuse_line(refusal.line, "a 33rd line: the table holds 32");
    }
    if (refusal.kind == TableRefusal::Kind::too_many_tokens) {
        refuse_line(refusal.line, "a 7th token: a line holds 6");
    }
    warn_of_idle_lines();
    console::register_finalizer(tell_where_the_run_stopped);
}

}  // namespace interpreter
