// POSIX implementation of the platform layer. Descriptors stand in for
// handles, fstat's character devices for FILE_TYPE_CHAR, errno values are
// turned into the Windows codes of the same meaning, and processor faults
// arrive as signals.
#include "platform/platform.h"
#include "platform/posix_codes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

std::uint32_t windows_code(int error) {
    switch (error) {
    case EPERM: return error_access_denied;
    case ENOENT: return error_file_not_found;
    case EIO: return error_read_fault;
    case ENXIO: return error_not_ready;
    case EBADF: return error_invalid_handle;
    case ENOMEM: return error_not_enough_memory;
    case EACCES: return error_access_denied;
    case EFAULT: return error_invalid_parameter;
    case EISDIR: return error_invalid_function;
    case EINVAL: return error_invalid_parameter;
    case ENOSPC: return error_disk_full;
    case EPIPE: return error_broken_pipe;
    case EDQUOT: return error_disk_full;
    case EFBIG: return error_disk_full;           // a file-size limit too
    case ECONNRESET: return error_netname_deleted;  // as a reset socket reads on Windows
    default: return error_gen_failure;
    }
}

namespace {

std::uint32_t saved_error = 0;

// The exit status of an error whose number does not survive in 8 bits.
constexpr int status_of_a_lost_error = 255;

bool fail_with(int error) {
    saved_error = windows_code(error);
    return false;
}

// A non-blocking descriptor inherited from the parent must still block like
// ReadFile does, so wait for it instead of failing; a wait that cannot be
// made fails the call.
bool wait_until(int fd, short events) {
    pollfd poll_entry{fd, events, 0};
    for (;;) {
        if (::poll(&poll_entry, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

FaultHandler fault_handler = nullptr;

// Near the top of the main stack, taken as the mapping is installed.
std::uintptr_t main_stack_top = 0;

// The report runs in the handler; a stack the host left small, or one that
// overflowed, must not take it down with the process. Every ending runs on
// it too (run_on_own_stack).
alignas(16) unsigned char fault_stack[64 * 1024];

bool on_fault_stack(std::uintptr_t address) {
    return address - reinterpret_cast<std::uintptr_t>(fault_stack) < sizeof fault_stack;
}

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

void install_fault_mapping() {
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

}  // namespace

Handle standard_handle(StandardHandle which) {
    const int fd = which == StandardHandle::input ? STDIN_FILENO : STDOUT_FILENO;
    return ::fcntl(fd, F_GETFD) < 0 ? invalid_handle : fd;
}

bool is_character_device(Handle handle) {
    struct stat status;
    return handle >= 0 && ::fstat(static_cast<int>(handle), &status) == 0 && S_ISCHR(status.st_mode);
}

namespace {

// A socket of any kind but a byte stream (datagrams, sequenced packets, raw
// messages such as netlink's) drops what a read leaves of a message: such a
// handle is told by its type, asked once, at its first read.
int packet_check_handle = -1;
bool handle_takes_packets = false;

bool takes_packets(int fd) {
    if (fd != packet_check_handle) {
        packet_check_handle = fd;
        int type = 0;
        socklen_t length = sizeof type;
        handle_takes_packets = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
                               type != SOCK_STREAM;
    }
    return handle_takes_packets;
}

// One packet whole, or none: a packet longer than the read stays unread and
// fails the read, so that no byte of it is lost unseen. The kernel flags a
// packet cut to the buffer, whatever the protocol reports as its length;
// should another reader take the packet peeked at, the one read instead is
// judged by the same flag, and a cut one fails the read too.
ssize_t receive(int fd, void* buffer, std::uint32_t size, int flags, bool& cut) {
    iovec part{buffer, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = ::recvmsg(fd, &message, flags);
    cut = length >= 0 && (message.msg_flags & MSG_TRUNC) != 0;
    return length;
}

ssize_t receive_packet(int fd, void* buffer, std::uint32_t size, bool& too_long) {
    const ssize_t peeked = receive(fd, buffer, size, MSG_PEEK, too_long);
    return peeked < 0 || too_long ? peeked : receive(fd, buffer, size, 0, too_long);
}

}  // namespace

bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    count = 0;
    const int fd = static_cast<int>(handle);
    const bool packets = takes_packets(fd);
    for (;;) {
        bool too_long = false;
        const ssize_t result = packets ? receive_packet(fd, buffer, size, too_long) : ::read(fd, buffer, size);
        if (too_long) {
            saved_error = error_more_data;
            return false;
        }
        if (result >= 0) {
            count = static_cast<std::uint32_t>(result);
            return true;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!wait_until(static_cast<int>(handle), POLLIN)) {
                return fail_with(errno);
            }
        } else if (error != EINTR) {
            return fail_with(error);
        }
    }
}

// WriteFile on a blocking handle writes everything or fails; write(2) may
// stop part way (a socket, a signal), so go on until all is written.
bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    written = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (written < size) {
        const ssize_t result = ::write(static_cast<int>(handle), bytes + written, size - written);
        if (result > 0) {
            written += static_cast<std::uint32_t>(result);
            continue;
        }
        const int error = result == 0 ? EIO : errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!wait_until(static_cast<int>(handle), POLLOUT)) {
                return fail_with(errno);
            }
        } else if (error != EINTR) {
            return fail_with(error);
        }
    }
    return true;
}

std::uint32_t last_error() { return saved_error; }

bool is_console(Handle handle) { return handle >= 0 && ::isatty(static_cast<int>(handle)) == 1; }

// A terminal here converts nothing, so no short write is ever a complete one.
std::uint32_t console_output_code_page() { return 0; }

void set_fault_handler(FaultHandler handler) {
    const bool installed = fault_handler != nullptr;
    fault_handler = handler;
    if (handler != nullptr && !installed) {
        install_fault_mapping();
    }
}

void run_on_own_stack(void (*step)()) {
    if (on_fault_stack(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))) {
        step();
        ::_exit(status_of_a_lost_error);  // step does not return
    }
    call_on_stack(step, fault_stack + sizeof fault_stack);
}

void exit_process(std::uint32_t status) {
    // Only 8 bits survive; an error must never read as success.
    if (status != 0 && (status & 0xFF) == 0) {
        status = status_of_a_lost_error;
    }
    ::_exit(static_cast<int>(status & 0xFF));
}

namespace {

// The ELF header at the start of the program's own image, which the linker
// names; through it the program headers are found without the loader's
// lock, so that a fault's handler may look. Read as bytes: the headers
// follow it in the image. GNU ld and lld define it wherever the header is
// loaded, as it is in every image here.
extern "C" {
[[gnu::visibility("hidden")]] extern const unsigned char __ehdr_start[];
}

template <typename T>
T image_part(std::uint64_t offset) {
    T part;
    std::memcpy(&part, __ehdr_start + offset, sizeof part);
    return part;
}

}  // namespace

// Only the program's own image has debug information this reader is asked
// for; an address in a shared library is no code of the program's.
bool module_file_for_address(std::uintptr_t address, ModuleFile& module) {
    const auto header = image_part<ElfW(Ehdr)>(0);
    const auto segment = [&](int i) { return image_part<ElfW(Phdr)>(header.e_phoff + std::uint64_t{header.e_phentsize} * i); };
    bool found = false;
    ElfW(Phdr) first{};
    for (int i = 0; i < header.e_phnum && !found; ++i) {
        first = segment(i);
        found = first.p_type == PT_LOAD && first.p_offset == 0;
    }
    if (!found) {
        return false;
    }
    const std::uintptr_t bias = reinterpret_cast<std::uintptr_t>(__ehdr_start) - first.p_vaddr;
    bool covers = false;
    std::uintptr_t image_start = ~std::uintptr_t{0};
    for (int i = 0; i < header.e_phnum; ++i) {
        const ElfW(Phdr) load = segment(i);
        if (load.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = bias + load.p_vaddr;
        image_start = start < image_start ? start : image_start;
        covers = covers || address - start < load.p_memsz;
    }
    if (!covers) {
        return false;
    }
    // The leading bytes of the file as mapped: the segment that maps offset
    // 0, read-only as the loader leaves it; of a writable one only the ELF
    // and program headers.
    std::uint64_t size = first.p_filesz;
    if ((first.p_flags & PF_W) != 0) {
        const std::uint64_t table_end = header.e_phoff + std::uint64_t{header.e_phnum} * header.e_phentsize;
        size = table_end < size ? table_end : 0;
    }
    module.module = "/proc/self/exe";
    module.image_start = image_start;
    module.headers = __ehdr_start;
    module.headers_size = static_cast<std::uint32_t>(size < 0xFFFFFFFFu ? size : 0);
    return true;
}

Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    return open_file_for_reading(static_cast<const char*>(module.module), size);
}

Handle open_file_for_reading(const char* path, std::uint64_t& size) {
    size = 0;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return invalid_handle;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return invalid_handle;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

bool read_at(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t result = ::pread(static_cast<int>(file), bytes, size, static_cast<off_t>(offset));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        bytes += result;
        offset += static_cast<std::uint64_t>(result);
        size -= static_cast<std::uint32_t>(result);
    }
    return true;
}

void close_file(Handle file) { ::close(static_cast<int>(file)); }

// SIGINT's default action already ends the process at once. A reader that
// has gone, or a file-size limit, must show as a failed write, as on
// Windows, not end the process.
void set_signal_handling() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool environment_setting(const char* name, char* value, std::size_t size) {
    const char* setting = std::getenv(name);
    if (setting == nullptr || size == 0) {
        return false;
    }
    const std::size_t length = std::strlen(setting);
    if (length >= size) {
        return false;
    }
    std::memcpy(value, setting, length + 1);
    return true;
}

}  // namespace platform
