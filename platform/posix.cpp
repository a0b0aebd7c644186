// POSIX implementation of the platform layer. Descriptors stand in for
// handles, fstat's character devices for FILE_TYPE_CHAR, errno values are
// turned into the Windows codes of the same meaning, and processor faults
// arrive as signals.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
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
    case EFBIG: return 112;       // ERROR_DISK_FULL
    case ECONNRESET: return 109;  // ERROR_BROKEN_PIPE
    default: return 31;           // ERROR_GEN_FAILURE
    }
}

bool fail_with(int error) {
    saved_error = windows_code(error);
    return false;
}

// A non-blocking descriptor inherited from the parent must still block like
// ReadFile does, so wait for it instead of failing.
void wait_until(int fd, short events) {
    pollfd poll_entry{fd, events, 0};
    while (::poll(&poll_entry, 1, -1) < 0 && errno == EINTR) {
    }
}

FaultHandler fault_handler = nullptr;

std::uint32_t fault_status(int signal, int code) {
    switch (signal) {
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    default:  // SIGSEGV, SIGBUS
        return 0xC0000005;
    }
}

std::uintptr_t faulting_instruction([[maybe_unused]] const siginfo_t* info, const void* context) {
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(machine->gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(machine->gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(machine->pc);
#else
    (void)machine;
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

void on_fault(int signal, siginfo_t* info, void* context) {
    fault_handler(fault_status(signal, info->si_code), faulting_instruction(info, context));
}

constexpr int fault_signals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

}  // namespace

Handle standard_handle(StandardHandle which) {
    const int fd = which == StandardHandle::input ? STDIN_FILENO : STDOUT_FILENO;
    if (which == StandardHandle::output) {
        // A reader that has gone must show as a failed write, as on Windows.
        std::signal(SIGPIPE, SIG_IGN);
    }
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
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until(static_cast<int>(handle), POLLIN);
        } else if (errno != EINTR) {
            return fail_with(errno);
        }
    }
}

bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    written = 0;
    for (;;) {
        const ssize_t result = ::write(static_cast<int>(handle), data, size);
        if (result >= 0) {
            written = static_cast<std::uint32_t>(result);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until(static_cast<int>(handle), POLLOUT);
        } else if (errno != EINTR) {
            return fail_with(errno);
        }
    }
}

std::uint32_t last_error() { return saved_error; }

bool is_console(Handle handle) { return handle >= 0 && ::isatty(static_cast<int>(handle)) == 1; }

// A terminal here converts nothing, so no short write is ever a complete one.
std::uint32_t console_output_code_page() { return 0; }

void set_fault_handler(FaultHandler handler) {
    fault_handler = handler;
    struct sigaction action {};
    if (handler != nullptr) {
        action.sa_sigaction = on_fault;
        // The exit sequence may fault again while a handler runs.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
    } else {
        action.sa_handler = SIG_DFL;
    }
    sigemptyset(&action.sa_mask);
    for (const int signal : fault_signals) {
        ::sigaction(signal, &action, nullptr);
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
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        name = "/proc/self/exe";
    }
    const std::size_t length = std::strlen(name);
    if (length < sizeof search.module->path) {
        std::memcpy(search.module->path, name, length + 1);
        search.module->image_start = image_start;
        search.found = true;
    }
    return 1;
}

}  // namespace

bool module_file_for_address(std::uintptr_t address, ModuleFile& module) {
    ModuleSearch search{address, &module, false};
    ::dl_iterate_phdr(match_module, &search);
    return search.found;
}

Handle open_file_for_reading(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? invalid_handle : fd;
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

}  // namespace platform
