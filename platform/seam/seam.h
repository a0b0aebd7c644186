// The seam: the platform operations a test variant replaces, each alone in
// its file, so that the variant's object, linked ahead of the platform's
// library, defines them first, that file of the library is never taken and
// nothing else of the platform changes. They are
//   set_fault_handler   (seam/fault_handler.cpp): a fault in the exit
//                        sequence's last step; the stack a report uses;
//   exit_process        (seam/exit_process.cpp): the stack a report uses;
//   open_module_file, module_file_name  (<platform>/module_file.cpp): a
//                        fault inside the report;
//   environment_setting (<platform>/environment.cpp): a stack that
//                        overflows inside the program.
// cmake/platforms.cmake lists the same files, and a variant may replace
// no other. Below are what each platform gives beneath the first two, for
// the seam's own files and a variant's to build on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::seam {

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

}  // namespace platform::seam
