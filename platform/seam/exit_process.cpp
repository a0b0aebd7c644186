/*
 * Ends the process through the seam's end_process, which never returns.
 */
#include "platform/platform.h"
#include "seam/seam.h"

namespace platform {

void exit_process(std::uint32_t status) { seam::end_process(status); }

}  // namespace platform
