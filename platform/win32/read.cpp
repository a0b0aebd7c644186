#include "platform/platform.h"
#include "win32.h"

namespace platform {

// A message longer than the buffer is delivered in parts: each part is data
// read, not a failure.
bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    DWORD done = 0;
    const BOOL ok = ReadFile(win32::as_handle(handle), buffer, size, &done, nullptr);
    count = done;
    return ok != 0 || GetLastError() == ERROR_MORE_DATA;
}

}  // namespace platform
