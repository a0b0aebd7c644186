// The product's own platform layer, but its first three writes fault: the
// final write-out faults in each exit sequence that may report, so the one
// after them must still write out what is pending. Built only in the test
// trees.
#define write write_as_shipped
#include MINIBASIC_PLATFORM_SOURCE
#include <atomic>
#undef write

namespace platform {

namespace {
int writes_to_fault = 3;
}  // namespace

bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    if (writes_to_fault > 0) {
        --writes_to_fault;
        // An address no process maps, hidden from the compiler, so that the store is made.
        volatile std::uintptr_t nowhere = 16;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // nothing after it comes first
    }
    return write_as_shipped(handle, data, size, written);
}

}  // namespace platform
