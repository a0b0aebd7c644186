// The run-time error report and its back-trace lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/stream.h"

namespace console {

inline constexpr std::size_t max_backtrace_line = 255;

// Plain "  $XXXXXXXX", or, while detailed, with routine, line and file where
// the debug information knows them; detailed is cleared for good when that
// information cannot be read. Returns the length; out holds
// max_backtrace_line + 1 bytes.
std::size_t format_backtrace_line(char* out, std::uintptr_t address, bool& detailed);

// The four lines of the report.
void write_report(Stream& stream, std::uint16_t number, std::uintptr_t address,
                  std::uintptr_t frame_address, bool& detailed);

}  // namespace console
