#include "platform/platform.h"
#include "win32.h"

namespace platform {

Handle open_file_for_reading(const char* path, std::uint64_t& size) {
    size = 0;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, win32::wide_path, win32::max_path_length) == 0) {
        return invalid_handle;
    }
    return win32::open_wide(win32::wide_path, size);
}

bool read_at(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(win32::as_handle(file), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        DWORD done = 0;
        if (ReadFile(win32::as_handle(file), bytes, size, &done, nullptr) == 0 || done == 0) {
            return false;
        }
        bytes += done;
        size -= done;
    }
    return true;
}

void close_file(Handle file) { CloseHandle(win32::as_handle(file)); }

Handle open_for_reading(const char* path) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, win32::wide_path, win32::max_path_length) == 0) {
        return invalid_handle;
    }
    return win32::open_any_wide(win32::wide_path);
}

}  // namespace platform
