/*
 * Copies an environment variable whole or leaves the buffer untouched, with the failure's code
 * kept for last_error.
 */
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "posix.h"

namespace platform {

bool environment_setting(const char* name, char* value, std::size_t size) {
    const char* setting = std::getenv(name);
    if (setting == nullptr) {
        return posix::fail_with_code(error_envvar_not_found);
    }
    const std::size_t length = std::strlen(setting);
    // Equal is already too long: 8 characters need 9 bytes with the terminator.
    if (length >= size) {
        return posix::fail_with_code(error_insufficient_buffer);
    }
    std::memcpy(value, setting, length + 1);
    return true;
}

}  // namespace platform
