#include "platform/platform.h"
#include "win32.h"

namespace platform {

// The file the module was loaded from, by its name now.
Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    size = 0;
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(module.module)), win32::wide_path, win32::max_path_length);
    if (length == 0 || length >= win32::max_path_length) {
        return invalid_handle;
    }
    return win32::open_wide(win32::wide_path, size);
}

}  // namespace platform
