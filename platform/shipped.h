// Beneath the operations that the test variants change: each implementation
// gives these, and the operations over them (fault_handler.cpp,
// exit_process.cpp) are the only files a variant replaces them in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::shipped {

// The exit status of an error whose number does not survive in 8 bits, and
// of an ending the design never reaches: never success.
inline constexpr std::uint32_t status_of_a_lost_error = 255;

// set_fault_handler with a handler, and with nullptr.
void install_fault_mapping(FaultHandler handler);
void remove_fault_mapping();

// exit_process.
[[noreturn]] void end_process(std::uint32_t status);

// The program's own stack, that faults are handled on (run_on_own_stack);
// its size in bytes.
unsigned char* own_stack(std::size_t& size);

}  // namespace platform::shipped
