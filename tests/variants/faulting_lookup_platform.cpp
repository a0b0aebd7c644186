// The product's own platform layer, but opening the program file for a
// lookup faults: a fault inside the report, to show that it is mapped again
// and gives the next report. Built only in the test trees.
#define open_module_file open_module_file_as_shipped
#include MINIBASIC_PLATFORM_SOURCE
#include <atomic>
#undef open_module_file

namespace platform {

Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    // An address no process maps, hidden from the compiler, so that the store is made.
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // nothing after it comes first
    return open_module_file_as_shipped(module, size);
}

}  // namespace platform
