// The console's handles: the standard handles and what they are, their
// reads and writes.
#include "platform/platform.h"
#include "win32.h"

namespace platform {

Handle standard_handle(StandardHandle which) {
    const DWORD which_handle = which == StandardHandle::input    ? STD_INPUT_HANDLE
                               : which == StandardHandle::output ? STD_OUTPUT_HANDLE
                                                                 : STD_ERROR_HANDLE;
    const HANDLE handle = GetStdHandle(which_handle);
    return handle == nullptr ? invalid_handle : reinterpret_cast<Handle>(handle);
}

const char* text_line_end() { return "\r\n"; }

bool is_character_device(Handle handle) {
    return handle != invalid_handle && GetFileType(win32::as_handle(handle)) == FILE_TYPE_CHAR;
}

bool is_console(Handle handle) {
    DWORD mode = 0;
    return GetConsoleMode(win32::as_handle(handle), &mode) != 0;
}

std::uint32_t console_output_code_page() { return GetConsoleOutputCP(); }

// A message longer than the buffer is delivered in parts: each part is data
// read, not a failure.
bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    DWORD done = 0;
    const BOOL ok = ReadFile(win32::as_handle(handle), buffer, size, &done, nullptr);
    count = done;
    return ok != 0 || GetLastError() == ERROR_MORE_DATA;
}

bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    DWORD done = 0;
    const BOOL ok = WriteFile(win32::as_handle(handle), data, size, &done, nullptr);
    written = done;
    return ok != 0;
}

}  // namespace platform
