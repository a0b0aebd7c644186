#include "platform/platform.h"
#include "win32.h"

namespace platform {
namespace {

// A setting's name and value as the system keeps them.
wchar_t wide_name[win32::max_path_length];
wchar_t wide_value[win32::max_path_length];

}  // namespace

bool environment_setting(const char* name, char* value, std::size_t size) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide_name, win32::max_path_length) == 0) {
        return false;
    }
    // A failed call leaves its own code: ERROR_ENVVAR_NOT_FOUND, or
    // ERROR_INSUFFICIENT_BUFFER for a value that does not fit.
    const DWORD length = GetEnvironmentVariableW(wide_name, wide_value, win32::max_path_length);
    if (length == 0) {
        return false;
    }
    if (length >= win32::max_path_length || size > 0x7FFFFFFF) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return WideCharToMultiByte(CP_UTF8, 0, wide_value, -1, value, static_cast<int>(size), nullptr, nullptr) != 0;
}

}  // namespace platform
