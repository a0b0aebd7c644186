// Files opened by name: paths as CreateFileW takes them, of any letters and
// length; the program file, a regular file read at an offset; the table
// variant's table, a file of any kind read to its end.
#include "platform/platform.h"
#include "win32.h"

namespace platform {
namespace {

// The path as given, and as made absolute.
wchar_t wide_path[win32::max_path_length];
wchar_t full_path[win32::max_path_length];

wchar_t long_path[win32::max_path_length + 8];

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
    const DWORD length = GetFullPathNameW(path, win32::max_path_length, full_path, nullptr);
    if (length == 0) {
        return nullptr;
    }
    if (length >= win32::max_path_length) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);  // the call itself leaves no code for it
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

// A path in UTF-8 as a wide one; nullptr when it is no UTF-8. Every path
// given fits: a setting holds 32,767 units at most.
const wchar_t* wide_form(const char* path) {
    const bool converted = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, win32::max_path_length) != 0;
    return converted ? wide_path : nullptr;
}

}  // namespace

Handle win32::open_any_wide(const wchar_t* path) {
    const wchar_t* name = long_form(path);
    if (name == nullptr) {
        return invalid_handle;
    }
    const HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? invalid_handle : reinterpret_cast<Handle>(file);
}

Handle win32::open_wide(const wchar_t* path, std::uint64_t& size) {
    const Handle opened = open_any_wide(path);
    if (opened == invalid_handle) {
        return invalid_handle;
    }
    const HANDLE file = as_handle(opened);
    LARGE_INTEGER length;
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileSizeEx(file, &length) == 0) {
        CloseHandle(file);
        SetLastError(ERROR_INVALID_PARAMETER);  // no file of data
        return invalid_handle;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return reinterpret_cast<Handle>(file);
}

Handle open_file_for_reading(const char* path, std::uint64_t& size) {
    size = 0;
    const wchar_t* name = wide_form(path);
    return name == nullptr ? invalid_handle : win32::open_wide(name, size);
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
    const wchar_t* name = wide_form(path);
    return name == nullptr ? invalid_handle : win32::open_any_wide(name);
}

}  // namespace platform
