// ReadFile over a descriptor: a byte stream as it comes, and a socket of
// messages one message whole or not at all.
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/platform.h"
#include "posix.h"

namespace platform {
namespace {

// A socket of any kind but a byte stream (datagrams, sequenced packets, raw
// messages such as netlink's) drops what a read leaves of a message: such a
// handle is told by its type, asked once, at its first read.
int packet_check_handle = -1;
bool handle_takes_packets = false;

bool takes_packets(int fd) {
    if (fd != packet_check_handle) {
        packet_check_handle = fd;
        int type = 0;
        socklen_t length = sizeof type;
        handle_takes_packets = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type != SOCK_STREAM;
    }
    return handle_takes_packets;
}

ssize_t receive(int fd, void* buffer, std::uint32_t size, int flags, bool& cut) {
    iovec part{buffer, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = ::recvmsg(fd, &message, flags);
    cut = length >= 0 && (message.msg_flags & MSG_TRUNC) != 0;
    return length;
}

// One packet whole, or none: a packet longer than the read stays unread and
// fails the read, so that no byte of it is lost unseen. The kernel flags a
// packet cut to the buffer, whatever the protocol reports as its length;
// should another reader take the packet peeked at, the one read instead is
// judged by the same flag, and a cut one fails the read too.
ssize_t receive_packet(int fd, void* buffer, std::uint32_t size, bool& too_long) {
    const ssize_t peeked = receive(fd, buffer, size, MSG_PEEK, too_long);
    return peeked < 0 || too_long ? peeked : receive(fd, buffer, size, 0, too_long);
}

}  // namespace

bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    count = 0;
    const int fd = static_cast<int>(handle);
    const bool packets = takes_packets(fd);
    for (;;) {
        bool too_long = false;
        const ssize_t result = packets ? receive_packet(fd, buffer, size, too_long) : ::read(fd, buffer, size);
        if (too_long) {
            return posix::fail_with_code(error_more_data);
        }
        if (result >= 0) {
            count = static_cast<std::uint32_t>(result);
            return true;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!posix::wait_until(fd, POLLIN)) {
                return posix::fail_with(errno);
            }
        } else if (error != EINTR) {
            return posix::fail_with(error);
        }
    }
}

}  // namespace platform
