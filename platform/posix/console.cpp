// The console's handles: the standard handles and what they are, their
// reads (a byte stream as it comes, a handle of messages one message whole
// or not at all) and writes, and the wait for a descriptor that would block.
// Descriptors stand in for handles, fstat's character devices for
// FILE_TYPE_CHAR, a terminal for a console.
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/platform.h"
#include "posix.h"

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

namespace {

// A non-blocking descriptor inherited from the parent must still block like
// ReadFile and WriteFile do, so wait for it instead of failing; a wait that
// cannot be made fails the call.
bool wait_until(int fd, short events) {
    pollfd poll_entry{fd, events, 0};
    int interruptions = 0;
    for (;;) {
        if (::poll(&poll_entry, 1, -1) >= 0) {
            return true;
        }
        if (!posix::retry_after(errno, interruptions)) {
            return false;
        }
    }
}

// What a read of the handle hands out. A socket of any kind but a byte
// stream (datagrams, sequenced packets, netlink's) and a tun or tap
// device's frames give a message a read, and drop what the read leaves of
// it. A pipe is bytes: nothing on its reading end tells whether its writer
// made it in packet mode, and no count of its bytes can tell a cut packet
// from bytes that another reader took or a writer added. Told once, at the
// handle's first read.
enum class Delivery { bytes, socket_messages, messages };

int delivery_handle = -1;
Delivery handle_delivery = Delivery::bytes;

Delivery delivery_of(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        return Delivery::bytes;
    }
    if (S_ISSOCK(status.st_mode)) {
        int type = 0;
        socklen_t length = sizeof type;
        const bool stream = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type == SOCK_STREAM;
        return stream ? Delivery::bytes : Delivery::socket_messages;
    }
    if (S_ISCHR(status.st_mode) && ::isatty(fd) == 0) {
        ifreq interface{};
        return ::ioctl(fd, TUNGETIFF, &interface) == 0 ? Delivery::messages : Delivery::bytes;
    }
    return Delivery::bytes;
}

Delivery delivery(int fd) {
    if (fd != delivery_handle) {
        delivery_handle = fd;
        handle_delivery = delivery_of(fd);
    }
    return handle_delivery;
}

// One message whole, or a failed read: the read asks for one byte more
// than the buffer holds, so that a message longer than the buffer fills
// that byte (the kernel has then dropped the rest of it) or, on a socket,
// comes flagged as cut. One read judges the message it takes, so no peek
// offset or other reader can make it judge another.
unsigned char spare[1];

ssize_t read_message(int fd, Delivery kind, void* buffer, std::uint32_t size, bool& too_long) {
    iovec parts[] = {{buffer, size}, {spare, sizeof spare}};
    if (kind == Delivery::socket_messages) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = std::size(parts);
        const ssize_t length = ::recvmsg(fd, &message, 0);
        // A failed receive leaves msg_flags as they were: none.
        too_long = length > static_cast<ssize_t>(size) || (message.msg_flags & MSG_TRUNC) != 0;
        return length;
    }
    const ssize_t length = ::readv(fd, parts, std::size(parts));
    too_long = length > static_cast<ssize_t>(size);
    return length;
}

ssize_t read_delivered(int fd, Delivery kind, void* buffer, std::uint32_t size, bool& too_long) {
    return kind == Delivery::bytes ? ::read(fd, buffer, size) : read_message(fd, kind, buffer, size, too_long);
}

// A call turned back for a moment (a non-blocking handle that would
// block) or interrupted by a signal waits until the handle is ready, then
// is made again. The wait restarts by itself across stops, continues and
// tracers, so signal traffic interrupts a call once a wait at most; only a
// handle that interrupts every call at once uses up the bound. False, the
// failure kept, when the call is not to be made again.
bool wait_to_retry(int fd, short events, int error, int& interruptions) {
    if (error == EINTR ? !posix::retry_after(error, interruptions) : error != EAGAIN && error != EWOULDBLOCK) {
        return posix::fail_with(error);
    }
    return wait_until(fd, events) || posix::fail_with(errno);
}

}  // namespace

bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    count = 0;
    const int fd = static_cast<int>(handle);
    const Delivery kind = delivery(fd);
    int interruptions = 0;
    for (;;) {
        bool too_long = false;
        const ssize_t result = read_delivered(fd, kind, buffer, size, too_long);
        if (too_long) {
            return posix::fail_with_code(error_more_data);
        }
        if (result >= 0) {
            count = static_cast<std::uint32_t>(result);
            return true;
        }
        if (!wait_to_retry(fd, POLLIN, errno, interruptions)) {
            return false;
        }
    }
}

// WriteFile on a blocking handle writes everything or fails; write(2) may
// stop part way (a socket, a signal), so go on until all is written.
bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    written = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (written < size) {
        // Bytes that went break a row of interruptions.
        int interruptions = 0;
        ssize_t result;
        while ((result = ::write(static_cast<int>(handle), bytes + written, size - written)) <= 0) {
            if (!wait_to_retry(static_cast<int>(handle), POLLOUT, result == 0 ? EIO : errno, interruptions)) {
                return false;
            }
        }
        written += static_cast<std::uint32_t>(result);
    }
    return true;
}

}  // namespace platform
