#include "console/termination.h"

#include <cstdint>

#include "console/error_numbers.h"
#include "console/machine_division.h"
#include "report.h"
#include "console/stream.h"
#include "platform/platform.h"

namespace console {
namespace {

std::int32_t exit_status = 0;
RuntimeError error_number = no_error;
std::uintptr_t error_address = 0;
bool error_recorded = false;
bool detailed_backtrace = false;  // until the debug information proves unreadable
std::uintptr_t main_return_address = 0;

constexpr int max_finalizers = 4;
void (*finalizers[max_finalizers])() = {};
int finalizer_count = 0;

// A fault inside the sequence starts it again. A fault that repeats in every
// sequence must not recurse without end: the sequence after the last that
// may report only writes out what is pending, and one after that ends the
// process at once, with the last error's status.
constexpr int max_exit_sequence_depth = 3;
int exit_sequence_depth = 0;

void run_finalizers() {
    while (finalizer_count > 0) {
        void (*step)() = finalizers[--finalizer_count];
        step();
    }
}

[[noreturn]] void run_exit_sequence() {
    ++exit_sequence_depth;
    if (exit_sequence_depth > max_exit_sequence_depth + 1) {
        platform::exit_process(static_cast<std::uint32_t>(exit_status));
    }
    run_finalizers();
    // A fault inside the lookup leaves it unavailable (lineinfo.h), and the
    // lines plain from then on; any other fault keeps them detailed.
    if (error_recorded && exit_sequence_depth <= max_exit_sequence_depth) {
        const BacktraceForm form = detailed_backtrace ? BacktraceForm::detailed : BacktraceForm::plain;
        if (write_report(report_output, error_number, error_address, main_return_address, form)) {
            detailed_backtrace = false;
        }
    }
    write_out_pending(standard_output);
    write_out_pending(report_output);
    // The protocol's last rule (stream.h): output lost in the final
    // write-out must not pass for success.
    if (exit_status == 0 && pending_error != 0) {
        exit_status = pending_error;
    }
    platform::set_fault_handler(nullptr);
    platform::exit_process(static_cast<std::uint32_t>(exit_status));
}

void on_fault(std::uint32_t status, std::uintptr_t address) {
    stop_with_error(error_number_for_status(status), address);
}

}  // namespace

void start_runtime(std::uintptr_t return_into_startup) {
    platform::set_fault_handler(on_fault);
    platform::set_signal_handling();
    main_return_address = return_into_startup;
    open_standard_streams();
    pending_error = no_error;
    detailed_backtrace = true;
}

bool register_finalizer(void (*step)()) {
    if (finalizer_count >= max_finalizers) {
        return false;
    }
    finalizers[finalizer_count++] = step;
    return true;
}

RuntimeError stopping_error() { return error_recorded ? error_number : no_error; }

// Every ending runs on the program's own stack, so that a host's tight stack
// limit cannot cut a report short.
void normal_exit() { platform::run_on_own_stack(run_exit_sequence); }

void stop_with_error(RuntimeError number, std::uintptr_t address) {
    error_number = number;
    error_address = address;
    error_recorded = true;
    exit_status = number;
    platform::run_on_own_stack(run_exit_sequence);
}

// The protocol's check (stream.h): the number is taken, so that the report
// can be written.
void check_console_operation(RuntimeError error) {
    if (error == 0) {
        return;
    }
    pending_error = no_error;
    stop_with_error(error, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

std::int32_t table_index(std::int32_t number, std::int32_t count) {
    if (number < 1 || number > count) {
        stop_with_error(error_range_check, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    }
    return number - 1;
}

void check_quotient(bool overflows, std::uintptr_t division) {
    if (overflows) {
        stop_with_error(error_integer_overflow, division);
    }
}

void check_divisor(bool is_zero, std::uintptr_t division) {
    if (is_zero) {
        stop_with_error(error_division_by_zero, division);
    }
}

}  // namespace console
