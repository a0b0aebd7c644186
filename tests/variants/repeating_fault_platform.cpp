// The product's own platform layer, but removing the fault mapping at the
// end of every exit sequence faults: a fault that repeats in every
// sequence, to show that the sequences stop after the last report they
// may write. Built only in the test trees.
#define set_fault_handler set_fault_handler_as_shipped
#include MINIBASIC_PLATFORM_SOURCE
#include <atomic>
#undef set_fault_handler

namespace platform {

void set_fault_handler(FaultHandler handler) {
    if (handler == nullptr) {
        // An address no process maps, hidden from the compiler, so that the store is made.
        volatile std::uintptr_t nowhere = 16;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // nothing after it comes first
    }
    set_fault_handler_as_shipped(handler);
}

}  // namespace platform
