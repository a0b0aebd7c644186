// The product's own platform layer, but the program's own stack is painted
// when the fault mapping is installed, and at the end of the process the
// depth that the exit sequence reached on it is written to standard error:
// the benchmark's figure for the stack a report needs. Built only in the
// test trees, on POSIX.
#define set_fault_handler set_fault_handler_as_shipped
#define exit_process exit_process_as_shipped
#include MINIBASIC_PLATFORM_SOURCE
#undef set_fault_handler
#undef exit_process

#include <cstdio>

namespace platform {
namespace {

constexpr unsigned char paint = 0xA5;

}  // namespace

void set_fault_handler(FaultHandler handler) {
    if (handler != nullptr) {
        std::memset(fault_stack, paint, sizeof fault_stack);
    }
    set_fault_handler_as_shipped(handler);
}

void exit_process(std::uint32_t status) {
    std::size_t untouched = 0;
    while (untouched < sizeof fault_stack && fault_stack[untouched] == paint) {
        ++untouched;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "stack used: %zu of %zu bytes\n", sizeof fault_stack - untouched,
                                     sizeof fault_stack);
    if (::write(STDERR_FILENO, text, static_cast<std::size_t>(length)) < 0) {
        status = 255;
    }
    exit_process_as_shipped(status);
}

}  // namespace platform
