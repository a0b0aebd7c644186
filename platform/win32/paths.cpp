// Paths as CreateFileW takes them, of any letters and length.
#include "platform/platform.h"
#include "win32.h"

namespace platform {

wchar_t win32::wide_path[max_path_length];
wchar_t win32::full_path[max_path_length];

namespace {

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
    const DWORD length = GetFullPathNameW(path, win32::max_path_length, win32::full_path, nullptr);
    if (length == 0 || length >= win32::max_path_length) {
        return nullptr;
    }
    const bool unc = starts_with(win32::full_path, L"\\\\");
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    const wchar_t* rest = unc ? win32::full_path + 1 : win32::full_path;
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

}  // namespace platform
