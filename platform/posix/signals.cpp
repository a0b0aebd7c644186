#include <csignal>

#include "platform/platform.h"

namespace platform {

// SIGINT's default action already ends the process at once. A reader that
// has gone, or a file-size limit, must show as a failed write, as on
// Windows, not end the process.
void set_signal_handling() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
