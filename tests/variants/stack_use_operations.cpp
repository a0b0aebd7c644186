// The product's platform, but the program's own stack is painted when the
// fault mapping is installed, and at the end of the process the depth that
// the exit sequence reached on it is written to standard error: the
// benchmark's figure for the stack a report needs. Built only in the test
// trees, on POSIX.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/platform.h"
#include "seam/seam.h"

namespace platform {
namespace {

constexpr unsigned char paint = 0xA5;

}  // namespace

void set_fault_handler(FaultHandler handler) {
    if (handler == nullptr) {
        seam::remove_fault_mapping();
        return;
    }
    std::size_t size = 0;
    unsigned char* stack = seam::own_stack(size);
    std::memset(stack, paint, size);
    seam::install_fault_mapping(handler);
}

void exit_process(std::uint32_t status) {
    std::size_t size = 0;
    const unsigned char* stack = seam::own_stack(size);
    std::size_t untouched = 0;
    while (untouched < size && stack[untouched] == paint) {
        ++untouched;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "stack used: %zu of %zu bytes\n", size - untouched, size);
    if (::write(STDERR_FILENO, text, static_cast<std::size_t>(length)) < 0) {
        status = 255;
    }
    seam::end_process(status);
}

}  // namespace platform
