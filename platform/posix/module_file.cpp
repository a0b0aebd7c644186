#include "platform/platform.h"

namespace platform {

// The running program's file, by the name the kernel keeps for it.
Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    return open_file_for_reading(static_cast<const char*>(module.module), size);
}

}  // namespace platform
