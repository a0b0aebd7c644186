// The system's own words for the last failure: only the table variant asks.
#include "platform/platform.h"
#include "win32.h"

namespace platform {

void last_error_text(char* text, std::size_t size) {
    if (size == 0) {
        return;
    }
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, last_error(), 0,
                                        text, static_cast<DWORD>(size > 0xFFFF ? 0xFFFF : size), nullptr);
    // Its own words end with a full stop and a line end; a failed call
    // leaves a length of 0, the empty text.
    std::size_t end = length < size ? length : size - 1;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '.' || text[end - 1] == ' ')) {
        --end;
    }
    text[end] = '\0';
}

}  // namespace platform
