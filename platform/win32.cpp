// Win32 implementation of the platform layer: each operation is the API
// call of the same name.
#include "platform/platform.h"

#include <windows.h>

namespace platform {
namespace {

FaultHandler fault_handler = nullptr;

// The status of an ending that the design never reaches.
constexpr UINT status_not_an_exit = 255;

// A second exception inside the filter never reaches it: the handler runs
// after it, in a routine the faulting thread resumes in, on a stack of its
// own (the thread's may be what overflowed).
std::uint32_t fault_status = 0;
std::uintptr_t fault_address = 0;
alignas(16) unsigned char fault_stack[64 * 1024];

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

HANDLE as_handle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The longest path Windows takes, in the \\?\ form that lifts MAX_PATH.
constexpr DWORD max_path_length = 32768;
wchar_t wide_path[max_path_length];
wchar_t full_path[max_path_length];
wchar_t long_path[max_path_length + 8];

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
    while (*prefix != L'\0' && *text == *prefix) {
        ++text;
        ++prefix;
    }
    return *prefix == L'\0';
}

// The path as CreateFileW takes it at any length: made absolute, then
// \\?\C:\... or \\?\UNC\server\share\...; a path in that form, or a
// device's \\.\..., stays as it is.
const wchar_t* long_form(const wchar_t* path) {
    if (starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) {
        return path;
    }
    const DWORD length = GetFullPathNameW(path, max_path_length, full_path, nullptr);
    if (length == 0 || length >= max_path_length) {
        return nullptr;
    }
    const bool unc = starts_with(full_path, L"\\\\");
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    const wchar_t* rest = unc ? full_path + 1 : full_path;
    wchar_t* out = long_path;
    while (*prefix != L'\0') {
        *out++ = *prefix++;
    }
    while (*rest != L'\0') {
        *out++ = *rest++;
    }
    *out = L'\0';
    return long_path;
}

Handle open_wide(const wchar_t* path, std::uint64_t& size) {
    const wchar_t* name = long_form(path);
    if (name == nullptr) {
        return invalid_handle;
    }
    const HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return invalid_handle;
    }
    LARGE_INTEGER length;
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileSizeEx(file, &length) == 0) {
        CloseHandle(file);
        return invalid_handle;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return reinterpret_cast<Handle>(file);
}

// Windows's own default for a console interrupt: the process ends at once.
BOOL WINAPI on_console_interrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        TerminateProcess(GetCurrentProcess(), status_control_c_exit);
    }
    return FALSE;
}

}  // namespace

Handle standard_handle(StandardHandle which) {
    const HANDLE handle = GetStdHandle(which == StandardHandle::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    return handle == nullptr ? invalid_handle : reinterpret_cast<Handle>(handle);
}

bool is_character_device(Handle handle) {
    return handle != invalid_handle && GetFileType(as_handle(handle)) == FILE_TYPE_CHAR;
}

// A message longer than the buffer is delivered in parts: each part is data
// read, not a failure.
bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    DWORD done = 0;
    const BOOL ok = ReadFile(as_handle(handle), buffer, size, &done, nullptr);
    count = done;
    return ok != 0 || GetLastError() == ERROR_MORE_DATA;
}

bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    DWORD done = 0;
    const BOOL ok = WriteFile(as_handle(handle), data, size, &done, nullptr);
    written = done;
    return ok != 0;
}

std::uint32_t last_error() {
    const DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

bool is_console(Handle handle) {
    DWORD mode = 0;
    return GetConsoleMode(as_handle(handle), &mode) != 0;
}

std::uint32_t console_output_code_page() { return GetConsoleOutputCP(); }

void set_fault_handler(FaultHandler handler) {
    fault_handler = handler;
    SetUnhandledExceptionFilter(handler != nullptr ? on_unhandled_exception : nullptr);
}

void exit_process(std::uint32_t status) { ExitProcess(status); }

void run_on_own_stack(void (*step)()) {
    step();
    ExitProcess(status_not_an_exit);  // step does not return; were it to, never as success
}

bool module_file_for_address(std::uintptr_t address, ModuleFile& module) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0 ||
        region.AllocationBase == nullptr || region.Type != MEM_IMAGE) {
        return false;
    }
    module.module = region.AllocationBase;
    module.image_start = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    // The PE headers and section table as loaded: the file must begin with
    // the same bytes (time stamp, size of image, sections) to be this image.
    const auto* base = static_cast<const unsigned char*>(region.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    module.headers = base;
    module.headers_size = nt->OptionalHeader.SizeOfHeaders;
    return true;
}

Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    size = 0;
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(module.module)), wide_path, max_path_length);
    if (length == 0 || length >= max_path_length) {
        return invalid_handle;
    }
    return open_wide(wide_path, size);
}

Handle open_file_for_reading(const char* path, std::uint64_t& size) {
    size = 0;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, max_path_length) == 0) {
        return invalid_handle;
    }
    return open_wide(wide_path, size);
}

bool read_at(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(as_handle(file), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        DWORD done = 0;
        if (ReadFile(as_handle(file), bytes, size, &done, nullptr) == 0 || done == 0) {
            return false;
        }
        bytes += done;
        size -= done;
    }
    return true;
}

void close_file(Handle file) { CloseHandle(as_handle(file)); }

void set_signal_handling() { SetConsoleCtrlHandler(on_console_interrupt, TRUE); }

bool environment_setting(const char* name, char* value, std::size_t size) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, full_path, max_path_length) == 0) {
        return false;
    }
    const DWORD length = GetEnvironmentVariableW(full_path, wide_path, max_path_length);
    if (length == 0 || length >= max_path_length || size > 0x7FFFFFFF) {
        return false;
    }
    return WideCharToMultiByte(CP_UTF8, 0, wide_path, -1, value, static_cast<int>(size), nullptr, nullptr) != 0;
}

}  // namespace platform
