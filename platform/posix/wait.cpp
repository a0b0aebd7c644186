#include <cerrno>
#include <poll.h>

#include "posix.h"

namespace platform::posix {

// A non-blocking descriptor inherited from the parent must still block like
// ReadFile and WriteFile do, so wait for it instead of failing; a wait that
// cannot be made fails the call.
bool wait_until(int fd, short events) {
    pollfd poll_entry{fd, events, 0};
    int interruptions = 0;
    for (;;) {
        if (::poll(&poll_entry, 1, -1) >= 0) {
            return true;
        }
        if (!retry_after(errno, interruptions)) {
            return false;
        }
    }
}

}  // namespace platform::posix
