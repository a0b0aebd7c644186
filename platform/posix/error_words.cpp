// The system's own words for the last failure: only the table variant asks,
// so the product links none of the C library's message tables.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "posix.h"

namespace platform {

void last_error_text(char* text, std::size_t size) {
    if (size == 0) {
        return;
    }
    const int error = posix::last_errno();
    if (error != 0) {
        std::snprintf(text, size, "%s", std::strerror(error));
    } else {
        std::snprintf(text, size, "Windows error %u", static_cast<unsigned>(last_error()));
    }
}

}  // namespace platform
