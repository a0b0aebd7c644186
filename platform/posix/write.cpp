#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"
#include "posix.h"

namespace platform {

// WriteFile on a blocking handle writes everything or fails; write(2) may
// stop part way (a socket, a signal), so go on until all is written.
bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    written = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int interruptions = 0;
    while (written < size) {
        const ssize_t result = ::write(static_cast<int>(handle), bytes + written, size - written);
        if (result > 0) {
            written += static_cast<std::uint32_t>(result);
            continue;
        }
        const int error = result == 0 ? EIO : errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!posix::wait_until(static_cast<int>(handle), POLLOUT)) {
                return posix::fail_with(errno);
            }
        } else if (!posix::retry_after(error, interruptions)) {
            return posix::fail_with(error);
        }
    }
    return true;
}

}  // namespace platform
