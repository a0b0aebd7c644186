// The last failure, in GetLastError's own codes; a failure that left no
// code is never read as success.
#include "platform/platform.h"
#include "win32.h"

namespace platform {

std::uint32_t last_error() {
    const DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

}  // namespace platform
