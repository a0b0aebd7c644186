// The product's platform, but opening the program file for a lookup faults:
// a fault inside the report, to show that it is mapped again and gives the
// next report. Built only in the test trees.
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

Handle open_module_file(const ModuleFile&, std::uint64_t&) {
    // An address no process maps, hidden from the compiler, so that the store is made.
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // nothing after it comes first
    return invalid_handle;
}

// Never reached: the open above faults first.
bool module_file_name(const ModuleFile&, char* name, std::size_t size) {
    if (size > 0) name[0] = '\0';
    return false;
}

}  // namespace platform
