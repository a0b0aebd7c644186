// Standard input that hands out a message a read, as the test cannot shape
// it over its own pipes: a netlink dump, the echo replies of a ping socket,
// a socket with another holder's peek offset, a tap device's frames. A message longer
// than a read fails it with 234, whatever the protocol says of its length:
// none is cut unseen.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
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

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/expected.h"
#include "tests/e2e/target.h"

namespace {

constexpr const char* wine_reads_sockets_as_bytes = "Wine reads a socket of messages as a stream of bytes";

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
    if (e2e::target().windows) GTEST_SKIP() << wine_reads_sockets_as_bytes;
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
    if (e2e::target().windows) GTEST_SKIP() << wine_reads_sockets_as_bytes;
    const int fd = ping_socket_with_long_reply();
    if (fd < 0) GTEST_SKIP() << "this host gives the test no network namespace with ping sockets (root is needed)";
    const e2e::Result result = run_on(fd);
    ::close(fd);
    EXPECT_EQ(result.status, 234) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("?" + testing_support::report(234), result.output)) << result.output;
}

// In a network namespace of its own (root may make one): a tap device
// with frames waiting, each sent out of it through a packet socket, so that
// no address and no protocol is involved; IPv6 is kept off it, so nothing
// else is sent. -1 when the host allows none of it; the namespace goes
// with the thread, the device with its descriptor.
int tap_with_frames(const std::vector<std::string>& frames) {
    int result = -1;
    std::thread maker([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        const int ipv6 = ::open("/proc/sys/net/ipv6/conf/default/disable_ipv6", O_WRONLY | O_CLOEXEC);
        if (ipv6 >= 0) {
            if (::write(ipv6, "1", 1) != 1) {
                ::close(ipv6);
                return;
            }
            ::close(ipv6);
        }
        const int tap = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tap < 0) return;
        ifreq device{};
        std::strcpy(device.ifr_name, "minibasic0");
        device.ifr_flags = IFF_TAP | IFF_NO_PI;
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bool made = ::ioctl(tap, TUNSETIFF, &device) == 0 && control >= 0;
        device.ifr_flags = IFF_UP | IFF_NOARP;
        made = made && ::ioctl(control, SIOCSIFFLAGS, &device) == 0;
        if (control >= 0) ::close(control);
        const int sender = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll out{};
        out.sll_family = AF_PACKET;
        out.sll_ifindex = static_cast<int>(::if_nametoindex("minibasic0"));
        out.sll_halen = 6;
        for (const std::string& frame : frames) {
            made = made && sender >= 0 &&
                   ::sendto(sender, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&out), sizeof out) ==
                       static_cast<ssize_t>(frame.size());
        }
        if (sender >= 0) ::close(sender);
        pollfd ready{tap, POLLIN, 0};
        if (!made || ::poll(&ready, 1, 10000) != 1) {
            ::close(tap);
            return;
        }
        result = tap;
    });
    maker.join();
    return result;
}

// A frame of blanks where the link's header lies (14 bytes), then text.
std::string frame(const std::string& text) { return std::string(14, ' ') + text; }

TEST(Sockets, ATapDevicesFrames) {
    if (e2e::target().windows) GTEST_SKIP() << "Wine reads a character device as a stream of bytes";
    const struct {
        std::vector<std::string> frames;
        int status;
        std::string output;
    } rows[] = {{{frame("3\n"), frame("4\n"), frame("\n")}, 0, "??7\r\n\r\nREADY\r\n"},
                {{frame(std::string(240, ' ') + "3\n"), frame("4\n"), frame("\n")}, 0, "??7\r\n\r\nREADY\r\n"},
                {{frame(std::string(241, ' ') + "3\n"), frame("4\n"), frame("\n")}, 234, "?" + testing_support::report(234)}};
    for (const auto& row : rows) {
        const int fd = tap_with_frames(row.frames);
        if (fd < 0) GTEST_SKIP() << "this host gives the test no network namespace with a tap device (root is needed)";
        const e2e::Result result = run_on(fd);
        ::close(fd);
        EXPECT_EQ(result.status, row.status) << e2e::describe(result);
        EXPECT_TRUE(testing_support::matches(row.output, result.output)) << row.frames[0].size() << ": " << result.output;
    }
}

// The one child of the thread that called this, or 0 while there is none.
pid_t only_child(pid_t thread) {
    std::ifstream children("/proc/self/task/" + std::to_string(thread) + "/children");
    pid_t child = 0;
    return children >> child ? child : 0;
}

// The process sleeps (state S): here, in its wait for input.
bool sleeping(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    return name_end != std::string::npos && text.compare(name_end, 4, ") S ") == 0;
}

// Whether the one child of the thread caller is seen asleep, with ready()
// true too, in that many looks in a row before the time runs out: what the
// tests below wait for before they write. Between looks the thread yields
// its processor, so that the program can go on to its wait.
template <typename Ready>
bool seen_asleep(pid_t caller, int looks, std::chrono::seconds limit, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t child = 0;
    int in_a_row = 0;
    while (in_a_row < looks && std::chrono::steady_clock::now() < deadline) {
        if (child == 0) child = only_child(caller);
        in_a_row = child != 0 && ready() && sleeping(child) ? in_a_row + 1 : 0;
        std::this_thread::yield();
    }
    return in_a_row == looks;
}

// A packet that arrives while the program waits for input is judged as one
// that was waiting: the first packet is taken, the program is seen asleep
// in its next read, and only then is the long one written.
TEST(PacketPipes, APacketWrittenWhileTheProgramWaits) {
    if (e2e::target().windows) GTEST_SKIP() << "Wine reads a pipe in packet mode as a stream of bytes";
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_DIRECT), 0);
    ASSERT_EQ(::write(ends[1], "3\n", 2), 2);
    const pid_t caller = static_cast<pid_t>(::gettid());
    bool seen_waiting = false;
    std::thread feeder([&] {
        // The first packet taken: nothing left in the pipe.
        seen_waiting = seen_asleep(caller, 1, std::chrono::seconds(20), [&] {
            int waiting = 1;
            return ::ioctl(ends[1], FIONREAD, &waiting) == 0 && waiting == 0;
        });
        const std::string packet = std::string(254, ' ') + "1234\n";
        if (::write(ends[1], packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) seen_waiting = false;
        if (::write(ends[1], "4\n\n", 3) != 3) seen_waiting = false;
        ::close(ends[1]);
    });
    const e2e::Result result = run_on(ends[0]);
    feeder.join();
    ::close(ends[0]);
    ASSERT_TRUE(seen_waiting) << "the program was never seen waiting for its second number";
    EXPECT_EQ(result.status, 234) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("??" + testing_support::report(234), result.output)) << result.output;
}

// A non-blocking input that has nothing yet is waited for asleep, as a
// blocking one is, never in a loop that spins: the program is seen asleep
// before its input is written.
TEST(NonBlockingInput, IsWaitedForAsleep) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t caller = static_cast<pid_t>(::gettid());
    bool seen_sleeping = false;
    std::thread feeder([&] {
        // Asleep three looks in a row: once could be a moment of a spin.
        seen_sleeping = seen_asleep(caller, 3, std::chrono::seconds(10), [] { return true; });
        if (::write(ends[1], "3\n4\n\n", 5) != 5) seen_sleeping = false;
        ::close(ends[1]);
    });
    const e2e::Result result = run_on(ends[0]);
    feeder.join();
    ::close(ends[0]);
    EXPECT_TRUE(seen_sleeping) << "the program was never seen asleep in its wait";
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "??7\r\n\r\nREADY\r\n");
}

// A datagram socket whose other holder left a peek offset on it: each
// message is judged by the read that takes it, as on a socket without one,
// and the offset stays set.
struct PeekedMessages {
    const char* name;
    std::vector<std::string> messages;
    int status;
    std::string output;
};

void PrintTo(const PeekedMessages& m, std::ostream* out) { *out << m.name; }

class PeekOffsets : public testing::TestWithParam<PeekedMessages> {};

TEST_P(PeekOffsets, ReadMessagesAsTheyCome) {
    if (e2e::target().windows) GTEST_SKIP() << wine_reads_sockets_as_bytes;
    const PeekedMessages& m = GetParam();
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
    const int offset = 2;
    if (::setsockopt(ends[1], SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        GTEST_SKIP() << "this kernel sets no peek offset on a datagram socket";
    }
    for (const std::string& message : m.messages) {
        ASSERT_EQ(::send(ends[0], message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    }
    const e2e::Result result = run_on(ends[1]);
    int left = -1;
    socklen_t size = sizeof left;
    ASSERT_EQ(::getsockopt(ends[1], SOL_SOCKET, SO_PEEK_OFF, &left, &size), 0);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(result.status, m.status) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches(m.output, result.output)) << result.output;
    EXPECT_GE(left, 0) << "the peek offset was switched off";
}

INSTANTIATE_TEST_SUITE_P(
    All, PeekOffsets,
    testing::Values(PeekedMessages{"that_fit", {"3\n", "4\n", "\n"}, 0, "??7\r\n\r\nREADY\r\n"},
                    PeekedMessages{"short_then_too_long", {"3\n", std::string(300, ' ') + "4\n", "\n"}, 234,
                                   "??" + testing_support::report(234)},
                    PeekedMessages{"too_long_first", {std::string(300, ' ') + "4\n", "3\n", "\n"}, 234,
                                   "?" + testing_support::report(234)}),
    [](const testing::TestParamInfo<PeekedMessages>& info) { return std::string(info.param.name); });

}  // namespace
