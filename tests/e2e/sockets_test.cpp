// Standard input on sockets whose messages the test cannot shape itself: a
// netlink dump, and the echo replies of a ping socket. A message longer
// than a read fails it with 234, whatever the protocol says of its length:
// none is cut unseen.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/common/expected.h"
#include "tests/e2e/target.h"

namespace {

constexpr const char* wine_reads_bytes = "Wine reads a socket of messages as a stream of bytes";

// The output and status of the product with fd as its standard input.
e2e::Result run_on(int fd) {
    e2e::Run request = e2e::program_run("", "", e2e::Source::descriptor, e2e::Sink::pipe);
    request.input_descriptor = fd;
    return e2e::run(request);
}

// A route socket with the answer to a dump of the links waiting: every
// message of it is longer than 256 bytes.
int netlink_link_dump() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    struct {
        nlmsghdr header;
        ifinfomsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ifi_family = AF_UNSPEC;
    pollfd ready{fd, POLLIN, 0};
    if (::send(fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request) || ::poll(&ready, 1, 10000) != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(Sockets, ANetlinkMessageLongerThanARead) {
    if (e2e::target().windows) GTEST_SKIP() << wine_reads_bytes;
    const int fd = netlink_link_dump();
    if (fd < 0) GTEST_SKIP() << "this host gives no route socket a link dump";
    char head[4096];
    const ssize_t first = ::recv(fd, head, sizeof head, MSG_PEEK);
    ASSERT_GT(first, 256) << "the dump's first message must not fit a read";
    const e2e::Result result = run_on(fd);
    ::close(fd);
    EXPECT_EQ(result.status, 234) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("?" + testing_support::report(234), result.output)) << result.output;
}

// In a network namespace of its own (root may make one): a ping socket,
// allowed to every group there, with the reply to a 300-byte echo waiting.
// The ping protocol gives no message a length beyond the buffer. -1 when
// the host allows none of it; the namespace goes with the thread.
int ping_socket_with_long_reply() {
    int result = -1;
    std::thread maker([&result] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback{};
        std::strcpy(loopback.ifr_name, "lo");
        loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        const bool up = control >= 0 && ::ioctl(control, SIOCSIFFLAGS, &loopback) == 0;
        if (control >= 0) ::close(control);
        const int range = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY | O_CLOEXEC);
        const bool allowed = range >= 0 && ::write(range, "0 2147483647", 12) == 12;
        if (range >= 0) ::close(range);
        if (!up || !allowed) return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) return;
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        unsigned char echo[sizeof(icmphdr) + 300] = {};
        auto* header = reinterpret_cast<icmphdr*>(echo);
        header->type = ICMP_ECHO;
        header->un.echo.sequence = htons(1);
        pollfd ready{fd, POLLIN, 0};
        if (::sendto(fd, echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != sizeof echo ||
            ::poll(&ready, 1, 10000) != 1) {
            ::close(fd);
            return;
        }
        result = fd;
    });
    maker.join();
    return result;
}

TEST(Sockets, APingReplyLongerThanARead) {
    if (e2e::target().windows) GTEST_SKIP() << wine_reads_bytes;
    const int fd = ping_socket_with_long_reply();
    if (fd < 0) GTEST_SKIP() << "this host gives the test no network namespace with ping sockets (root is needed)";
    const e2e::Result result = run_on(fd);
    ::close(fd);
    EXPECT_EQ(result.status, 234) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("?" + testing_support::report(234), result.output)) << result.output;
}

}  // namespace
