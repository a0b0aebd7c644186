// Regular files read at an offset: the program file, and the table the
// table variant reads.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "posix.h"

namespace platform {

Handle open_file_for_reading(const char* path, std::uint64_t& size) {
    size = 0;
    int fd;
    int interruptions = 0;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && posix::retry_after(errno, interruptions));
    if (fd < 0) {
        posix::fail_with(errno);
        return invalid_handle;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        posix::fail_with(errno);
        ::close(fd);
        return invalid_handle;
    }
    if (!S_ISREG(status.st_mode)) {
        posix::fail_with(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        return invalid_handle;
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
    int fd;
    int interruptions = 0;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && posix::retry_after(errno, interruptions));
    if (fd < 0) {
        posix::fail_with(errno);
        return invalid_handle;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        posix::fail_with(S_ISDIR(status.st_mode) ? EISDIR : errno);
        ::close(fd);
        return invalid_handle;
    }
    return fd;
}

}  // namespace platform
