#include <unistd.h>

#include "shipped.h"

namespace platform {

void shipped::end_process(std::uint32_t status) {
    // Only 8 bits survive; an error must never read as success.
    if (status != 0 && (status & 0xFF) == 0) {
        status = status_of_a_lost_error;
    }
    ::_exit(static_cast<int>(status & 0xFF));
}

}  // namespace platform
