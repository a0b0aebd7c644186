// The run loop: fetch line AKTUALNIPRIKAZ, dispatch on its first token, and
// check every console operation straight after it. The statements are
// inlined into main, so that the report of a failing one names main and the
// statement's own line.
#include <cstdint>

#include "console/stream.h"
#include "console/termination.h"
#include "interpreter/program_table.h"

#if !defined(__i386__) && !defined(__x86_64__)
#error "the LET division is an x86 idiv"
#endif

namespace interpreter {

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

#define STATEMENT [[gnu::always_inline]] inline

STATEMENT std::int32_t& variable(std::int32_t number) {
    console::check_range(number >= 1 && number <= variable_count);
    return PROMENNE[number - 1];
}

// A machine division, so that a divisor of 0 (and -2147483648 / -1) faults
// here at every optimisation level. The idiv is not the first instruction of
// its line, so the fault's address looks up to this line.
STATEMENT std::int32_t divide(std::int32_t dividend, std::int32_t divisor) {
    std::int32_t quotient, remainder;
    asm volatile("cltd\n\tidivl %[divisor]" : "=a"(quotient), "=&d"(remainder) : "0"(dividend), [divisor] "r"(divisor));
    return quotient;
}

STATEMENT std::int32_t wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }

STATEMENT void execute_input(const Token* line) {
    console::write_char(standard_output, '?');
    check_console_operation();
    console::make_visible(standard_output);
    check_console_operation();
    std::int32_t value = 0;
    console::read_number(standard_input, value);
    check_console_operation();
    variable(variable_number(line[1])) = value;
    console::skip_line(standard_input);
    check_console_operation();
}

STATEMENT void execute_print(const Token* line) {
    console::write_number(standard_output, variable(variable_number(line[1])));
    check_console_operation();
    console::write_line_end(standard_output);
    check_console_operation();
}

STATEMENT void execute_let(const Token* line) {
    XPROM = variable_number(line[1]);
    YPROM = variable_number(line[3]);
    ZPROM = variable_number(line[5]);
    const Token operation = line[4];
    if (tokens_equal(operation, "+")) {
        const std::uint32_t sum = static_cast<std::uint32_t>(variable(YPROM)) + static_cast<std::uint32_t>(variable(ZPROM));
        variable(XPROM) = wrap(sum);
    } else if (tokens_equal(operation, "-")) {
        const std::uint32_t difference = static_cast<std::uint32_t>(variable(YPROM)) - static_cast<std::uint32_t>(variable(ZPROM));
        variable(XPROM) = wrap(difference);
    } else if (tokens_equal(operation, "/")) {
        const std::int32_t dividend = variable(YPROM);
        const std::int32_t divisor = variable(ZPROM);
        std::int32_t& target = variable(XPROM);
        target = divide(dividend, divisor);
    } else if (tokens_equal(operation, "*")) {
        const std::uint32_t product = static_cast<std::uint32_t>(variable(YPROM)) * static_cast<std::uint32_t>(variable(ZPROM));
        variable(XPROM) = wrap(product);
    }
}

STATEMENT void execute_line() {
    console::check_range(AKTUALNIPRIKAZ >= 1 && AKTUALNIPRIKAZ <= line_count);
    const Token* line = P[AKTUALNIPRIKAZ - 1];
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

STATEMENT void close_run() {
    console::write_line_end(standard_output);
    check_console_operation();
    console::write_text(standard_output, "READY");
    check_console_operation();
    console::write_line_end(standard_output);
    check_console_operation();
    console::skip_line(standard_input);
    check_console_operation();
}

}  // namespace

int main() {
    console::start_runtime(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    console::register_finalizer(release_program_table);
    fill_program_table();
    KONEC = false;
    AKTUALNIPRIKAZ = 1;
    do {
        execute_line();
        ++AKTUALNIPRIKAZ;
    } while (!KONEC);
    close_run();
    console::normal_exit();
}
