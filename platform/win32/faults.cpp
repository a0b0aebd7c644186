// Processor faults reach the unhandled-exception filter, which hands them to
// the fault handler outside their own handling.
#include "platform/platform.h"
#include "shipped.h"
#include "win32.h"

namespace platform {
namespace {

FaultHandler fault_handler = nullptr;

// A second exception inside the filter never reaches it: the handler runs
// after it, in a routine the faulting thread resumes in, on a stack of its
// own (the thread's may be what overflowed).
std::uint32_t fault_status = 0;
std::uintptr_t fault_address = 0;

[[noreturn]] void handle_fault() {
    fault_handler(fault_status, fault_address);
    ExitProcess(fault_status);  // the handler does not return
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (fault_handler == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    fault_status = static_cast<std::uint32_t>(record->ExceptionCode);
    fault_address = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    // The resumed routine is entered as if called: a return address of 0
    // above a stack aligned as a call leaves it.
    auto top = reinterpret_cast<std::uintptr_t>(win32::fault_stack + sizeof win32::fault_stack) - 16;
    top -= sizeof(void*);
    *reinterpret_cast<std::uintptr_t*>(top) = 0;
#if defined(__i386__)
    exception->ContextRecord->Eip = reinterpret_cast<DWORD>(&handle_fault);
    exception->ContextRecord->Esp = static_cast<DWORD>(top);
#elif defined(__x86_64__)
    exception->ContextRecord->Rip = reinterpret_cast<DWORD64>(&handle_fault);
    exception->ContextRecord->Rsp = static_cast<DWORD64>(top);
#else
#error "the instruction and stack pointers of this machine's context"
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void shipped::install_fault_mapping(FaultHandler handler) {
    fault_handler = handler;
    SetUnhandledExceptionFilter(on_unhandled_exception);
}

void shipped::remove_fault_mapping() {
    fault_handler = nullptr;
    SetUnhandledExceptionFilter(nullptr);
}

}  // namespace platform
