// Every way out of the process: the normal exit, the stop with run-time
// error, and the checks that turn a failure into one. All share one exit
// sequence: finalization, the report, the final write-out, the end.
#pragma once

#include <cstdint>

namespace console {

// Installs the fault mapping, opens the standard streams and remembers where
// main returns to, for the report's frame line.
void start_runtime(std::uintptr_t return_into_startup);

// Finalization steps run in the reverse order of registration, each at most
// once, first thing in the exit sequence.
void register_finalizer(void (*step)());

[[noreturn]] void normal_exit();
[[noreturn]] void stop_with_error(std::uint16_t number, std::uintptr_t address);

// Real calls, so that the address they report is the caller's, just after
// the call. A pending console error stops with that error.
[[gnu::noinline, gnu::noipa]] void check_console_operation();
// Leaving the program table or the variables stops with error 201.
[[gnu::noinline, gnu::noipa]] void check_range(bool in_range);

// The run-time error of a processor fault's Windows status.
std::uint16_t error_number_for_status(std::uint32_t status);

}  // namespace console
