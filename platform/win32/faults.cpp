// Faults, the program's own stack, console interrupts and the process's
// end. Processor faults reach the unhandled-exception filter, which hands
// them to the fault handler outside their own handling, on a stack of its
// own.
#include "platform/platform.h"
#include "seam/seam.h"
#include "win32.h"

namespace platform {
namespace {

constexpr std::size_t own_stack_size = 64 * 1024;
alignas(16) unsigned char fault_stack[own_stack_size];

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
    auto top = reinterpret_cast<std::uintptr_t>(fault_stack + sizeof fault_stack) - 16;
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

// Windows's own default for a console interrupt: the process ends at once.
BOOL WINAPI on_console_interrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        TerminateProcess(GetCurrentProcess(), status_control_c_exit);
    }
    return FALSE;
}

}  // namespace

void seam::install_fault_mapping(FaultHandler handler) {
    fault_handler = handler;
    SetUnhandledExceptionFilter(on_unhandled_exception);
}

void seam::remove_fault_mapping() {
    fault_handler = nullptr;
    SetUnhandledExceptionFilter(nullptr);
}

unsigned char* seam::own_stack(std::size_t& size) {
    size = sizeof fault_stack;
    return fault_stack;
}

// The thread's own stack is the program's: the step runs where it is.
void run_on_own_stack(void (*step)()) {
    step();
    ExitProcess(seam::status_of_a_lost_error);  // step does not return; were it to, never as success
}

void set_signal_handling() { SetConsoleCtrlHandler(on_console_interrupt, TRUE); }

}  // namespace platform
