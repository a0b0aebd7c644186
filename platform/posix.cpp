// POSIX implementation of the platform layer. Descriptors stand in for
// handles, fstat's character devices for FILE_TYPE_CHAR, errno values are
// turned into the Windows codes of the same meaning, and processor faults
// arrive as signals.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {
namespace {

std::uint32_t saved_error = 0;

// errno -> Windows code. Codes stay below 256, so that every error number
// the console derives from them survives an 8-bit exit status.
std::uint32_t windows_code(int error) {
    switch (error) {
    case EPERM: return 5;         // ERROR_ACCESS_DENIED
    case ENOENT: return 2;        // ERROR_FILE_NOT_FOUND
    case EIO: return 30;          // ERROR_READ_FAULT
    case ENXIO: return 21;        // ERROR_NOT_READY
    case EBADF: return 6;         // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;        // ERROR_NOT_ENOUGH_MEMORY
    case EACCES: return 5;        // ERROR_ACCESS_DENIED
    case EFAULT: return 87;       // ERROR_INVALID_PARAMETER
    case EISDIR: return 1;        // ERROR_INVALID_FUNCTION
    case EINVAL: return 87;       // ERROR_INVALID_PARAMETER
    case ENOSPC: return 112;      // ERROR_DISK_FULL
    case EPIPE: return 109;       // ERROR_BROKEN_PIPE
    case EDQUOT: return 112;      // ERROR_DISK_FULL
    case EFBIG: return 112;       // ERROR_DISK_FULL (a file-size limit too)
    case ECONNRESET: return 64;   // ERROR_NETNAME_DELETED, as a reset socket reads on Windows
    default: return 31;           // ERROR_GEN_FAILURE
    }
}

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

std::uint32_t fault_status(int signal, int code) {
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
        return status_access_violation;
    }
}

std::uintptr_t faulting_instruction(const void* context) {
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(machine->gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(machine->gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(machine->pc);
#else
#error "the faulting instruction's register of this machine"
#endif
}

constexpr int fault_signals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

// Once the mapping is removed a fault takes the default action: the handler
// puts it back and the faulting instruction runs again.
void on_fault(int signal, siginfo_t* info, void* context) {
    if (fault_handler == nullptr) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        return;
    }
    fault_handler(fault_status(signal, info->si_code), faulting_instruction(context));
}

// The report runs in the handler; a stack the host left small, or one that
// overflowed, must not take it down with the process.
alignas(16) unsigned char fault_stack[64 * 1024];

void install_fault_mapping() {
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

bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    count = 0;
    for (;;) {
        const ssize_t result = ::read(static_cast<int>(handle), buffer, size);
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

void exit_process(std::uint32_t status) {
    // Only 8 bits survive; an error must never read as success.
    if (status != 0 && (status & 0xFF) == 0) {
        status = 255;
    }
    ::_exit(static_cast<int>(status & 0xFF));
}

namespace {

struct ModuleSearch {
    std::uintptr_t address;
    ModuleFile* module;
    bool found;
};

// The leading bytes of the file as mapped: the segment that maps offset 0,
// read-only as the loader leaves it; of a writable one only the ELF and
// program headers.
void mapped_headers(const dl_phdr_info* info, ModuleFile& module) {
    module.headers = nullptr;
    module.headers_size = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || segment.p_offset != 0) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        std::uint64_t size = segment.p_filesz;
        if ((segment.p_flags & PF_W) != 0) {
            const auto table = reinterpret_cast<std::uintptr_t>(info->dlpi_phdr);
            const std::uint64_t table_end = table - start + info->dlpi_phnum * sizeof segment;
            size = table > start && table_end < size ? table_end : 0;
        }
        module.headers = reinterpret_cast<const unsigned char*>(start);
        module.headers_size = static_cast<std::uint32_t>(size < 0xFFFFFFFFu ? size : 0);
        return;
    }
}

int match_module(dl_phdr_info* info, std::size_t, void* data) {
    auto& search = *static_cast<ModuleSearch*>(data);
    bool covers = false;
    std::uintptr_t image_start = ~std::uintptr_t{0};
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        if (start < image_start) {
            image_start = start;
        }
        covers = covers || search.address - start < segment.p_memsz;
    }
    if (!covers) {
        return 0;
    }
    // The loader keeps the names of the objects it loaded; the program's own
    // has none.
    const char* name = info->dlpi_name;
    search.module->module = name != nullptr && name[0] != '\0' ? name : "/proc/self/exe";
    search.module->image_start = image_start;
    mapped_headers(info, *search.module);
    search.found = true;
    return 1;
}

}  // namespace

bool module_file_for_address(std::uintptr_t address, ModuleFile& module) {
    ModuleSearch search{address, &module, false};
    ::dl_iterate_phdr(match_module, &search);
    return search.found;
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
