// The product's platform, but removing the fault mapping at the end of every
// exit sequence faults: a fault that repeats in every sequence, to show that
// the sequences stop after the last report they may write. Built only in the
// test trees.
#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "seam/seam.h"

namespace platform {

void set_fault_handler(FaultHandler handler) {
    if (handler != nullptr) {
        seam::install_fault_mapping(handler);
        return;
    }
    // An address no process maps, hidden from the compiler, so that the store is made.
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // nothing after it comes first
    seam::remove_fault_mapping();
}

}  // namespace platform
