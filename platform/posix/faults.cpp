// Faults, the program's own stack, signals and the process's end.
// Processor faults arrive as signals: each is given the Windows status of
// its fault and handed to the fault handler on the program's own stack,
// where every ending runs too.
#include <csignal>
#include <ucontext.h>
#include <unistd.h>

#include "platform/platform.h"
#include "seam/seam.h"

namespace platform {
namespace {

// The program's own fixed stack: faults are handled on it, and every ending
// runs on it, whatever stack the host left. The report runs in the handler;
// a stack the host left small, or one that overflowed, must not take it
// down with the process.
constexpr std::size_t own_stack_size = 64 * 1024;
alignas(16) unsigned char fault_stack[own_stack_size];

bool on_fault_stack(std::uintptr_t address) {
    return address - reinterpret_cast<std::uintptr_t>(fault_stack) < sizeof fault_stack;
}

FaultHandler fault_handler = nullptr;

// Near the top of the main stack, taken as the mapping is installed.
std::uintptr_t main_stack_top = 0;

// A fault at the stack pointer on the main stack is the stack running into
// its guard: a call or a frame pushed where no stack is left.
bool is_stack_overflow(std::uintptr_t address, std::uintptr_t stack_pointer) {
    constexpr std::uintptr_t below = 4096, frame = 64 * 1024;
    const bool on_main_stack = !on_fault_stack(stack_pointer) && stack_pointer < main_stack_top;
    return on_main_stack && address < main_stack_top && address + below >= stack_pointer &&
           address < stack_pointer + frame;
}

std::uint32_t fault_status(int signal, const siginfo_t& info, std::uintptr_t stack_pointer) {
    const int code = info.si_code;
    switch (signal) {
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return status_integer_divide_by_zero;
        case FPE_INTOVF: return status_integer_overflow;
        case FPE_FLTDIV: return status_float_divide_by_zero;
        case FPE_FLTOVF: return status_float_overflow;
        case FPE_FLTUND: return status_float_underflow;
        case FPE_FLTRES: return status_float_inexact_result;
        case FPE_FLTSUB: return status_array_bounds_exceeded;  // a subscript out of range
        default: return status_float_invalid_operation;
        }
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? status_privileged_instruction : status_illegal_instruction;
    default:  // SIGSEGV, SIGBUS
        return signal == SIGSEGV && is_stack_overflow(reinterpret_cast<std::uintptr_t>(info.si_addr), stack_pointer)
                   ? status_stack_overflow
                   : status_access_violation;
    }
}

struct FaultPlace {
    std::uintptr_t instruction;
    std::uintptr_t stack_pointer;
};

FaultPlace fault_place(const void* context) {
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return {static_cast<std::uintptr_t>(machine->gregs[REG_RIP]), static_cast<std::uintptr_t>(machine->gregs[REG_RSP])};
#elif defined(__i386__)
    return {static_cast<std::uintptr_t>(machine->gregs[REG_EIP]), static_cast<std::uintptr_t>(machine->gregs[REG_ESP])};
#elif defined(__aarch64__)
    return {static_cast<std::uintptr_t>(machine->pc), static_cast<std::uintptr_t>(machine->sp)};
#else
#error "the faulting instruction's and the stack pointer's registers of this machine"
#endif
}

void take_default_action(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

constexpr int fault_signals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

// A fault signal that another process sent (kill, sigqueue, tgkill: si_code
// 0 or below) is no fault of the program's. Nor is a SIGFPE or SIGILL marked
// as the kernel's own (a tracer's injection): the processor's faults carry
// codes of their own there. A SIGSEGV or SIGBUS so marked is a real fault
// (a protection fault, a non-canonical address).
bool sent_from_outside(int signal, int code) {
    return code <= 0 || (code == SI_KERNEL && (signal == SIGFPE || signal == SIGILL));
}

// Once the mapping is removed a fault takes the default action: the handler
// puts it back and the faulting instruction runs again. A signal from
// outside takes the default action the sender asked for.
void on_fault(int signal, siginfo_t* info, void* context) {
    if (sent_from_outside(signal, info->si_code)) {
        take_default_action(signal);
        ::raise(signal);
        return;
    }
    if (fault_handler == nullptr) {
        take_default_action(signal);
        return;
    }
    const FaultPlace place = fault_place(context);
    fault_handler(fault_status(signal, *info, place.stack_pointer), place.instruction);
}

void catch_fault_signals() {
    main_stack_top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const stack_t stack{fault_stack, 0, sizeof fault_stack};
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // The exit sequence may fault again while a handler runs.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signal : fault_signals) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&faults, signal);
    }
    // A fault signal that the parent left blocked would kill without a word.
    ::sigprocmask(SIG_UNBLOCK, &faults, nullptr);
}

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

void seam::install_fault_mapping(FaultHandler handler) {
    const bool installed = fault_handler != nullptr;
    fault_handler = handler;
    if (!installed) {
        catch_fault_signals();
    }
}

void seam::remove_fault_mapping() { fault_handler = nullptr; }

unsigned char* seam::own_stack(std::size_t& size) {
    size = sizeof fault_stack;
    return fault_stack;
}

void run_on_own_stack(void (*step)()) {
    if (on_fault_stack(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))) {
        step();
        ::_exit(seam::status_of_a_lost_error);  // step does not return
    }
    call_on_stack(step, fault_stack + sizeof fault_stack);
}

// SIGINT's default action already ends the process at once. A reader that
// has gone, or a file-size limit, must show as a failed write, as on
// Windows, not end the process.
void set_signal_handling() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
