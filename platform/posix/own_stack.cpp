// The program's own fixed stack: faults are handled on it, and every ending
// runs on it, whatever stack the host left.
#include <unistd.h>

#include "platform/platform.h"
#include "posix.h"
#include "shipped.h"

namespace platform {

// The report runs in the handler; a stack the host left small, or one that
// overflowed, must not take it down with the process.
alignas(16) unsigned char posix::fault_stack[fault_stack_size];

bool posix::on_fault_stack(std::uintptr_t address) {
    return address - reinterpret_cast<std::uintptr_t>(fault_stack) < sizeof fault_stack;
}

unsigned char* shipped::own_stack(std::size_t& size) {
    size = sizeof posix::fault_stack;
    return posix::fault_stack;
}

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MINIBASIC_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MINIBASIC_ADDRESS_SANITIZER 1
#endif

// Calls step with the stack pointer at top, a call's own alignment: no
// system call, no saved context; step never returns. AddressSanitizer keeps
// its own account of the thread's stack, which a switch would confuse: its
// builds run step where it is.
[[noreturn]] void call_on_stack(void (*step)(), unsigned char* top) {
#if defined(MINIBASIC_ADDRESS_SANITIZER)
    (void)top;
    step();
#elif defined(__x86_64__)
    asm volatile("mov %0, %%rsp\n\tcall *%1\n\tud2" : : "r"(top), "r"(step) : "memory");
#elif defined(__aarch64__)
    asm volatile("mov sp, %0\n\tblr %1\n\tbrk #0" : : "r"(top), "r"(step) : "memory");
#else
    (void)top;
    step();  // a machine without the switch runs it where it is
#endif
    __builtin_unreachable();
}

}  // namespace

void run_on_own_stack(void (*step)()) {
    if (posix::on_fault_stack(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))) {
        step();
        ::_exit(shipped::status_of_a_lost_error);  // step does not return
    }
    call_on_stack(step, posix::fault_stack + sizeof posix::fault_stack);
}

}  // namespace platform
