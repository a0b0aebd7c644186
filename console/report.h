// The run-time error report and its back-trace lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/stream.h"

namespace console {

inline constexpr std::size_t max_backtrace_line = 255;

// A back-trace line is plain ("  $XXXXXXXX") or detailed: with routine,
// line and file where the debug information knows them.
enum class BacktraceForm { plain, detailed };

struct BacktraceLine {
    std::size_t length;
    // Detailed was asked for, but the debug information could not be read:
    // the line is plain, and so should every later one be.
    bool information_unreadable;
};

// The line for address in out, which holds max_backtrace_line + 1 bytes.
BacktraceLine format_backtrace_line(char* out, std::uintptr_t address, BacktraceForm form);

// The four lines of the report; true when the debug information could not
// be read.
bool write_report(OutputStream& stream, RuntimeError number, std::uintptr_t address, std::uintptr_t frame_address,
                  BacktraceForm form);

}  // namespace console
