/*
 * Makes one WriteFile call with no retry, and reports the byte count even on failure.
 */
#include "platform/platform.h"
#include "win32.h"

namespace platform {

bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    DWORD done = 0;
    const BOOL ok = WriteFile(win32::as_handle(handle), data, size, &done, nullptr);
    written = done;
    return ok != 0;
}

}  // namespace platform
