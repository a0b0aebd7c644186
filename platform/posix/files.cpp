// Files opened by name: the program file, a regular file read at an
// offset; the table variant's table, a file of any kind read to its end.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "posix.h"

namespace platform {
namespace {

// The file at path opened with flags, and its status; -1 with the failure
// kept. An open that a signal interrupts is made again.
int open_with_status(const char* path, int flags, struct stat& status) {
    int fd;
    int interruptions = 0;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && posix::retry_after(errno, interruptions));
    if (fd < 0) {
        posix::fail_with(errno);
        return -1;
    }
    if (::fstat(fd, &status) != 0) {
        posix::fail_with(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// An open file of a kind not taken, closed, and its failure kept.
Handle refused(int fd, int error) {
    posix::fail_with(error);
    ::close(fd);
    return invalid_handle;
}

}  // namespace

Handle open_file_for_reading(const char* path, std::uint64_t& size) {
    size = 0;
    struct stat status;
    const int fd = open_with_status(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, status);
    if (fd < 0) {
        return invalid_handle;
    }
    if (!S_ISREG(status.st_mode)) {
        return refused(fd, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

bool read_at(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    int interruptions = 0;
    while (size > 0) {
        const ssize_t result = ::pread(static_cast<int>(file), bytes, size, static_cast<off_t>(offset));
        if (result < 0 && posix::retry_after(errno, interruptions)) {
            continue;
        }
        if (result <= 0) {
            return posix::fail_with(result < 0 ? errno : EIO);
        }
        bytes += result;
        offset += static_cast<std::uint64_t>(result);
        size -= static_cast<std::uint32_t>(result);
    }
    return true;
}

void close_file(Handle file) { ::close(static_cast<int>(file)); }

Handle open_for_reading(const char* path) {
    struct stat status;
    const int fd = open_with_status(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, status);
    if (fd < 0) {
        return invalid_handle;
    }
    return S_ISDIR(status.st_mode) ? refused(fd, EISDIR) : fd;
}

}  // namespace platform
