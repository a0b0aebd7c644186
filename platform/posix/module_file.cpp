#include <unistd.h>

#include "platform/platform.h"

namespace platform {

// The running program's file, by the name the kernel keeps for it.
Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    return open_file_for_reading(static_cast<const char*>(module.module), size);
}

// The path the kernel keeps for it; a name cut to the buffer is none.
bool module_file_name(const ModuleFile& module, char* name, std::size_t size) {
    if (size == 0) {
        return false;
    }
    const ssize_t length = ::readlink(static_cast<const char*>(module.module), name, size - 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= size - 1) {
        name[0] = '\0';
        return false;
    }
    name[length] = '\0';
    return true;
}

}  // namespace platform
