// The standard handles and what they are: descriptors stand in for handles,
// fstat's character devices for FILE_TYPE_CHAR, a terminal for a console.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

Handle standard_handle(StandardHandle which) {
    const int fd = which == StandardHandle::input ? STDIN_FILENO : which == StandardHandle::output ? STDOUT_FILENO : STDERR_FILENO;
    return ::fcntl(fd, F_GETFD) < 0 ? invalid_handle : fd;
}

const char* text_line_end() { return "\n"; }

bool is_character_device(Handle handle) {
    struct stat status;
    return handle >= 0 && ::fstat(static_cast<int>(handle), &status) == 0 && S_ISCHR(status.st_mode);
}

bool is_console(Handle handle) { return handle >= 0 && ::isatty(static_cast<int>(handle)) == 1; }

// A terminal here converts nothing, so no short write is ever a complete one.
std::uint32_t console_output_code_page() { return 0; }

}  // namespace platform
