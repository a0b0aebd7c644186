// The end of the process: ExitProcess, with the status whole.
#include "platform/platform.h"
#include "seam/seam.h"
#include "win32.h"

namespace platform {

void seam::end_process(std::uint32_t status) { ExitProcess(status); }

}  // namespace platform
