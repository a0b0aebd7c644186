// The end of the process, as ExitProcess ends it: at once, with the status.
#include <unistd.h>

#include "platform/platform.h"
#include "seam/seam.h"

namespace platform {

void seam::end_process(std::uint32_t status) {
    // Only 8 bits survive; an error must never read as success.
    if (status != 0 && (status & 0xFF) == 0) {
        status = status_of_a_lost_error;
    }
    ::_exit(static_cast<int>(status & 0xFF));
}

}  // namespace platform
