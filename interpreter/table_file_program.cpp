// The test variant's program: the table comes from the file named by
// MINIBASIC_TABLE, one program line per text line, tokens separated by
// single TABs. Only this variant reads the environment or a file. What it
// cannot take it refuses as a compiler would, FILE:LINE: error: what is
// wrong, on standard error with status 2; a line that will do nothing when
// it runs gets a warning, and the run goes on as the table says. A run that
// stops with a run-time error says on standard error which line of the
// table it stopped in (standard output keeps the report).
#include <cstdlib>
#include <iterator>

#include "console/error_numbers.h"
#include "console/termination.h"
#include "console/text/decimal.h"
#include "console/text/printable.h"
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
// The path as the messages show it.
char shown_path[4 * sizeof table_path + 1];

constexpr int status_refused = 2;

// The variant's words, built in static storage and written to standard
// error whole, with the platform's own call: no stdio, so that they need
// little stack (a host's tight limit) and may be said inside a fault's
// handling, where the run's stop is told.
char message[sizeof shown_path + 1024];
std::size_t message_length = 0;

void say(const char* text) {
    while (*text != '\0' && message_length < sizeof message) {
        message[message_length++] = *text++;
    }
}

void say_number(std::uint32_t value) {
    char digits[10];
    char* const end = digits + sizeof digits;
    for (const char* digit = console::text::decimal_digits(value, end); digit < end && message_length < sizeof message;) {
        message[message_length++] = *digit++;
    }
}

// The path and line a message is of: FILE: or FILE:LINE:, then a space.
void say_where(int line) {
    say(shown_path);
    if (line > 0) {
        say(":");
        say_number(static_cast<std::uint32_t>(line));
    }
    say(": ");
}

void write_message() {
    say(platform::text_line_end());
    std::uint32_t written = 0;
    platform::write(platform::standard_handle(platform::StandardHandle::error), message,
                    static_cast<std::uint32_t>(message_length), written);
    message_length = 0;
}

[[noreturn]] void refused() {
    write_message();
    std::exit(status_refused);
}

[[noreturn]] void refuse(const char* why) {
    say("minibasic-table: error: ");
    say(why);
    refused();
}

// FILE:LINE: error: why, or FILE: error: why for line 0.
[[noreturn]] void refuse_at(int line, const char* why) {
    say_where(line);
    say("error: ");
    say(why);
    refused();
}

// The system's own words for the failure just seen.
[[noreturn]] void refuse_file(const char* what) {
    char words[256];
    platform::last_error_text(words, sizeof words);
    say_where(0);
    say("error: ");
    say(what);
    say(": ");
    say(words);
    refused();
}

// Text as a message shows it, at most limit bytes of it, into out, which
// holds 4 * limit + 1: every byte that a terminal would take as a control
// (C0, DEL, C1 whether raw or in UTF-8) or that is part of no valid UTF-8
// character as \xNN, the rest as it is.
void escape(std::string_view text, std::size_t limit, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size() < limit ? text.size() : limit;
    std::size_t length = 0;
    for (std::size_t i = 0; i < size;) {
        const unsigned char byte = bytes[i];
        const std::size_t shown = console::text::printable_character(bytes + i, size - i);
        if (shown == 0) {
            out[length++] = '\\';
            out[length++] = 'x';
            out[length++] = digits[byte >> 4];
            out[length++] = digits[byte & 0xF];
            ++i;
            continue;
        }
        for (const std::size_t end = i + shown; i < end; ++i) {
            out[length++] = static_cast<char>(bytes[i]);
        }
    }
    out[length] = '\0';
}

// A token is shown to its 40th byte.
constexpr std::size_t shown_token_bytes = 40;

// The warning of a line, with the token at fault quoted where it shows it;
// one of a line that stops the run ends with the stop's error and what
// follows it.
void warn(int line, const char* before, const char* token, const char* after, const char* after_the_stop = nullptr) {
    say_where(line);
    say("warning: ");
    say(before);
    if (token != nullptr) {
        say("'");
        say(token);
        say("'");
    }
    say(after);
    if (after_the_stop != nullptr) {
        say(" with run-time error ");
        say_number(console::error_range_check);
        say(after_the_stop);
    }
    write_message();
}

// What a warning says of each kind of idle line (IdleLine's order): of the
// line itself, or after the token it shows; of a line that stops the run,
// what follows the stop's error.
struct IdleWords {
    bool after_the_token;
    const char* words;
    const char* after_the_stop = nullptr;
};
constexpr IdleWords idle_words[] = {
    {false, nullptr},
    {false, "the file begins with a UTF-8 byte-order mark, so this line does nothing"},
    {false, "the line begins with a TAB, so its keyword is empty: the line does nothing"},
    {true, " holds a blank where a TAB would end the keyword: the line does nothing"},
    {true, " is no statement (INPUT, PRINT, LET, END): the line does nothing"},
    {true, " holds a CR that ends no line: lines end at LF, so what follows it stays on this line"},
    {true, " is no operator of LET (+ - * /): the line does nothing"},
    {true, " names no variable (a to z): the run stops here", ""},
    {true, " names no variable (a to z): the run stops here", " once its number is read"},
};
static_assert(std::size(idle_words) == static_cast<std::size_t>(IdleLine::no_variable_to_read) + 1);

void warn_of_idle_lines() {
    char shown[4 * shown_token_bytes + 1];
    for (int line = 1; line <= line_count; ++line) {
        std::string_view token;
        const IdleWords& said = idle_words[static_cast<int>(idle_line(line, token))];
        if (said.words == nullptr) {
            continue;
        }
        escape(token, shown_token_bytes, shown);
        if (said.after_the_token) {
            warn(line, "", shown, said.words, said.after_the_stop);
        } else {
            warn(line, said.words, nullptr, "", said.after_the_stop);
        }
    }
    if (!has_end()) {
        warn(0, "no line is END: the run goes past the last line and stops", nullptr, "", "");
    }
}

// FILE:LINE: run-time error N, for the line the run stopped in; FILE: and
// the error alone where no line was running (after END, or past the last
// line). Run in the exit sequence, maybe inside a fault's handling.
void tell_where_the_run_stopped() {
    const console::RuntimeError error = console::stopping_error();
    if (error == console::no_error) {
        return;
    }
    message_length = 0;  // whatever a fault cut short
    say_where(!KONEC && AKTUALNIPRIKAZ >= 1 && AKTUALNIPRIKAZ <= line_count ? AKTUALNIPRIKAZ : 0);
    say("run-time error ");
    say_number(error);
    write_message();
}

}  // namespace

void fill_program_table() {
    if (!platform::environment_setting("MINIBASIC_TABLE", table_path, sizeof table_path)) {
        refuse(platform::last_error() == platform::error_insufficient_buffer
                   ? "MINIBASIC_TABLE is longer than a table's path may be (98,301 bytes)"
                   : "MINIBASIC_TABLE names no table file");
    }
    if (table_path[0] == '\0') {
        refuse("MINIBASIC_TABLE names no table file");
    }
    escape(table_path, sizeof table_path, shown_path);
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
        refuse_at(0, "more than 65536 bytes, the most a table file may hold");
    }
    const TableRefusal refusal = parse_table_text(table_text, size);
    if (refusal.kind == TableRefusal::Kind::too_many_lines) {
        refuse_at(refusal.line, "a 33rd line: the table holds 32");
    }
    if (refusal.kind == TableRefusal::Kind::too_many_tokens) {
        refuse_at(refusal.line, "a 7th token: a line holds 6");
    }
    warn_of_idle_lines();
    // The second of the two steps the program registers: there is room.
    static_cast<void>(console::register_finalizer(tell_where_the_run_stopped));
}

}  // namespace interpreter
