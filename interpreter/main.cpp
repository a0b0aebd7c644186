// The run loop: fetch line AKTUALNIPRIKAZ, dispatch on its first token, and
// check every console operation as it is made. The statements are
// inlined into main, so that the report of a failing one names main and the
// statement's own line.
#include <cstdint>

#include "console/machine_division.h"
#include "console/stream.h"
#include "console/termination.h"
#include "program_table.h"

namespace interpreter {

// The run's state stands at namespace scope so that steps of the exit sequence can still read
// AKTUALNIPRIKAZ and KONEC after a stop inside main.
std::int32_t AKTUALNIPRIKAZ;
bool KONEC;
std::int32_t XPROM;
std::int32_t YPROM;
std::int32_t ZPROM;

}  // namespace interpreter

namespace {

using namespace interpreter;
using console::check_console_operation;
using console::standard_input;
using console::standard_output;
using console::table_index;

#define STATEMENT [[gnu::always_inline]] inline

// Arithmetic goes through unsigned values because signed overflow is undefined in C++. The sum
// then wraps: 2147483647 + 1 is stored as -2147483648.
STATEMENT std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }
STATEMENT std::int32_t wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Each operation's check, and each variable's, stands on the operation's
// own line, so that a report names the line that failed.
STATEMENT void execute_input(const Token* line) {
    check_console_operation(console::write_char(standard_output, '?'));
    check_console_operation(console::make_visible(standard_output));
    std::int32_t value = 0;
    check_console_operation(console::read_number(standard_input, value));
    // The name is checked only after a number has been read, so a bad one stops the run with the
    // input already taken.
    PROMENNE[table_index(variable_number(line[1]), variable_count)] = value;
    check_console_operation(console::skip_line(standard_input));
}

STATEMENT void execute_print(const Token* line) {
    // The index is checked before anything is written. Token "b" gives 98 - 96 = 2, which is slot
    // 1.
    const std::int32_t value = PROMENNE[table_index(variable_number(line[1]), variable_count)];
    check_console_operation(console::write_number(standard_output, value));
    check_console_operation(console::write_line_end(standard_output));
}

STATEMENT void execute_let(const Token* line) {
    // These numbers are still unchecked, and 0 stands for an empty token. Each is checked by
    // table_index where an operator's branch uses it, so with an unknown operator a bad name goes
    // unnoticed and nothing is stored.
    XPROM = variable_number(line[1]);
    YPROM = variable_number(line[3]);
    ZPROM = variable_number(line[5]);
    const Token operation = line[4];
    if (tokens_equal(operation, "+")) {
        const std::uint32_t y = bits(PROMENNE[table_index(YPROM, variable_count)]);
        const std::uint32_t z = bits(PROMENNE[table_index(ZPROM, variable_count)]);
        PROMENNE[table_index(XPROM, variable_count)] = wrap(y + z);
    } else if (tokens_equal(operation, "-")) {
        const std::uint32_t y = bits(PROMENNE[table_index(YPROM, variable_count)]);
        const std::uint32_t z = bits(PROMENNE[table_index(ZPROM, variable_count)]);
        PROMENNE[table_index(XPROM, variable_count)] = wrap(y - z);
    } else if (tokens_equal(operation, "/")) {
        // Division stays signed, since its quotient depends on the sign: -6 / 2 on the unsigned
        // patterns would give 2147483645. All three names are checked before dividing.
        const std::int32_t dividend = PROMENNE[table_index(YPROM, variable_count)];
        const std::int32_t divisor = PROMENNE[table_index(ZPROM, variable_count)];
        std::int32_t& quotient = PROMENNE[table_index(XPROM, variable_count)];
        MACHINE_DIVIDE(quotient, dividend, divisor);
    } else if (tokens_equal(operation, "*")) {
        const std::uint32_t y = bits(PROMENNE[table_index(YPROM, variable_count)]);
        const std::uint32_t z = bits(PROMENNE[table_index(ZPROM, variable_count)]);
        PROMENNE[table_index(XPROM, variable_count)] = wrap(y * z);
    }
}

STATEMENT void execute_line() {
    // Without an END the counter reaches 33, and the check here stops the run before P is read
    // past its end.
    const Token* line = P[table_index(AKTUALNIPRIKAZ, line_count)];
    // Keywords must match exactly, case included. A line that matches none, such as an empty one,
    // is passed over.
    if (tokens_equal(line[0], "INPUT")) {
        execute_input(line);
    } else if (tokens_equal(line[0], "PRINT")) {
        execute_print(line);
    } else if (tokens_equal(line[0], "LET")) {
        execute_let(line);
    } else if (tokens_equal(line[0], "END")) {
        KONEC = true;
    }
}

// Reached only after END, because a run-time error never returns to the loop.
STATEMENT void close_run() {
    check_console_operation(console::write_line_end(standard_output));
    check_console_operation(console::write_text(standard_output, "READY"));
    check_console_operation(console::write_line_end(standard_output));
    check_console_operation(console::skip_line(standard_input));
}

}  // namespace

int main() {
    // This comes before any console operation, since it opens the streams. The return address has
    // to be taken in main itself to be main's own.
    console::start_runtime(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    // The first of the two steps the program registers: there is room.
    static_cast<void>(console::register_finalizer(empty_program_table));
    // Finalizers run last registered first, so a step registered in here still sees the table
    // filled.
    fill_program_table();
    KONEC = false;
    AKTUALNIPRIKAZ = 1;
    do {
        execute_line();
        // Counting after the line has run leaves a failing line's own number in place for the exit
        // sequence.
        ++AKTUALNIPRIKAZ;
    } while (!KONEC);
    close_run();
    console::normal_exit();
}
