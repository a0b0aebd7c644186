#include "platform/platform.h"
#include "win32.h"

namespace platform {
namespace {

// The module's path, in a buffer of this file's own.
wchar_t module_path[win32::max_path_length];

}  // namespace

// The file the module was loaded from, by its name now.
Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    size = 0;
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(module.module)), module_path, win32::max_path_length);
    if (length == 0 || length >= win32::max_path_length) {
        return invalid_handle;
    }
    return win32::open_wide(module_path, size);
}

bool module_file_name(const ModuleFile& module, char* name, std::size_t size) {
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(module.module)), module_path, win32::max_path_length);
    const int written = length == 0 || length >= win32::max_path_length || size == 0 || size > 0x7FFFFFFF
                            ? 0
                            : WideCharToMultiByte(CP_UTF8, 0, module_path, -1, name, static_cast<int>(size), nullptr, nullptr);
    if (written <= 0 || static_cast<std::size_t>(written) >= size) {
        if (size > 0) {
            name[0] = '\0';
        }
        return false;
    }
    return true;
}

}  // namespace platform
