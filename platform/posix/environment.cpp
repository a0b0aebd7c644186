#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

bool environment_setting(const char* name, char* value, std::size_t size) {
    const char* setting = std::getenv(name);
    if (setting == nullptr || size == 0) {
        return false;
    }
    const std::size_t length = std::strlen(setting);
    if (length >= size) {
        return false;
    }
    std::memcpy(value, setting, length + 1);
    return true;
}

}  // namespace platform
