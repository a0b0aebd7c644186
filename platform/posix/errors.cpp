// The last failure: errno values as the Windows codes of the same meaning,
// the one table of them, and the last one kept for last_error.
#include <cerrno>

#include "platform/platform.h"
#include "posix.h"

namespace platform {

std::uint32_t posix::windows_code(int error) {
    switch (error) {
    case EPERM: return error_access_denied;
    case ENOENT: return error_file_not_found;
    case EIO: return error_read_fault;
    case ENXIO: return error_not_ready;
    case EBADF: return error_invalid_handle;
    case ENOMEM: return error_not_enough_memory;
    case EACCES: return error_access_denied;
    case EFAULT: return error_invalid_parameter;
    case EISDIR: return error_invalid_function;
    case EINVAL: return error_invalid_parameter;
    case ENOSPC: return error_disk_full;
    case EPIPE: return error_broken_pipe;
    case EDQUOT: return error_disk_full;
    case EFBIG: return error_disk_full;           // a file-size limit too
    case ECONNRESET: return error_netname_deleted;  // as a reset socket reads on Windows
    default: return error_gen_failure;
    }
}

namespace {

std::uint32_t saved_error = 0;
int saved_errno = 0;

}  // namespace

bool posix::fail_with(int error) {
    fail_with_code(windows_code(error));
    saved_errno = error;
    return false;
}

bool posix::fail_with_code(std::uint32_t code) {
    saved_error = code;
    saved_errno = 0;
    return false;
}

std::uint32_t last_error() { return saved_error; }

int posix::last_errno() { return saved_errno; }

}  // namespace platform
