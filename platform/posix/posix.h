// What the POSIX implementation's files share: the last error, the wait for
// a descriptor that would block, and the stack that faults run on.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::posix {

// Keeps error's Windows code for last_error; false, for the caller to return.
bool fail_with(int error);
// Keeps a Windows code itself.
bool fail_with_code(std::uint32_t code);
// The errno of the last failure, 0 when its code came without one.
extern int saved_errno;

// Waits until fd is ready for events (poll's); false when it cannot.
bool wait_until(int fd, short events);

// A call interrupted by a signal is made again, but only so often: a file
// system that answers every call with EINTR would keep the program
// spinning. True when a call that failed with error is to be made again;
// interruptions counts them for the one operation.
inline constexpr int interruptions_allowed = 64;
inline bool retry_after(int error, int& interruptions) {
    return error == EINTR && ++interruptions <= interruptions_allowed;
}

// The fixed stack faults are handled on and every ending runs on.
inline constexpr std::size_t fault_stack_size = 64 * 1024;
extern unsigned char fault_stack[fault_stack_size];
bool on_fault_stack(std::uintptr_t address);

// module_file_for_address over the image whose ELF header is mapped at
// image: the walk of its program headers, apart from where the image lies.
bool module_in_image(const unsigned char* image, std::uintptr_t address, ModuleFile& module);

}  // namespace platform::posix
