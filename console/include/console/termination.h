// Every way out of the process: the normal exit, the stop with run-time
// error, and the checks that turn a failure into one. All share one exit
// sequence: finalization, the report, the final write-out, the end.
//
// A processor fault runs the exit sequence inside its signal handler (on
// POSIX) or exception filter: the sequence, the report and the debug
// information lookup allocate nothing, use no stdio and take no locks.
#pragma once

#include <cstdint>

#include "console/error_numbers.h"

namespace console {

// Installs the fault mapping, opens the standard streams and remembers where
// main returns to, for the report's frame line.
void start_runtime(std::uintptr_t return_into_startup);

// Finalization steps run in the reverse order of registration, each at most
// once, first thing in the exit sequence. There is room for four: false,
// and the step will not run, once they are taken.
[[nodiscard]] bool register_finalizer(void (*step)());

// The error the exit sequence under way stops with, no_error for a normal
// exit: for a finalization step that tells of it.
RuntimeError stopping_error();

[[noreturn]] void normal_exit();
[[noreturn]] void stop_with_error(RuntimeError number, std::uintptr_t address);

// Real calls, so that the address they report is the caller's, just after
// the call, and its line the line that calls.
//
// A console operation's pending error (its result) stops with that error:
// check_console_operation(write_char(...)) names the operation's own line.
[[gnu::noinline, gnu::noipa]] void check_console_operation(RuntimeError error);
// The index of entry number (counted from 1) in a table of count entries;
// any other number leaves the table and stops with error 201.
[[gnu::noinline, gnu::noipa]] std::int32_t table_index(std::int32_t number, std::int32_t count);


}  // namespace console
