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
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

// The process is in state (S asleep, T stopped), as /proc tells it.
bool in_state(pid_t process, char state) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    return name_end != std::string::npos && text.compare(name_end, 4, std::string(") ") + state + " ") == 0;
}

// The process sleeps: here, in its wait for input.
bool sleeping(pid_t process) { return in_state(process, 'S'); }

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

// A FIFO is bytes, whatever else reads it: a second reader takes bytes of
// it one at a time while the program reads, and no read of the program's
// fails for what the other took. The program gets what the other left of
// blanks, digits and line ends: numbers, whichever.
TEST(Fifos, ASecondReaderTakesBytesAndNoReadFails) {
    const std::string path = e2e::scratch_path("second-reader.fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int program_end = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int other_reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ::unlink(path.c_str());
    ASSERT_GE(program_end, 0);
    ASSERT_GE(other_reader, 0);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::fcntl(program_end, F_SETFL, 0), 0);
    ASSERT_EQ(::fcntl(other_reader, F_SETFL, 0), 0);
    bool fed = true;
    std::thread feeder([&] {
        const std::string line = std::string(4000, ' ') + "\n";
        for (int i = 0; i < 400 && fed; ++i) {
            fed = ::write(writer, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        }
        fed = fed && ::write(writer, "3\n4\n\n", 5) == 5;
        ::close(writer);
    });
    std::thread taker([&] {
        char byte;
        while (::read(other_reader, &byte, 1) == 1) {
        }
    });
    const e2e::Result result = run_on(program_end);
    feeder.join();
    ::close(program_end);
    taker.join();
    ::close(other_reader);
    EXPECT_TRUE(fed);
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("??{n}\r\n\r\nREADY\r\n", result.output)) << result.output;
}

// A FIFO opened without waiting that no writer has opened yet reads as the
// end of input at once, as it does for any reader: nothing is waited for.
TEST(Fifos, OneThatNoWriterOpenedIsTheEndOfInput) {
    const std::string path = e2e::scratch_path("writerless.fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::unlink(path.c_str());
    ASSERT_GE(fd, 0);
    e2e::Run request = e2e::program_run("", "", e2e::Source::descriptor, e2e::Sink::pipe);
    request.input_descriptor = fd;
    request.timeout_seconds = 20;
    const e2e::Result result = e2e::run(request);
    ::close(fd);
    EXPECT_FALSE(result.timed_out) << "the program waited for a writer that never came";
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "??0\r\n\r\nREADY\r\n");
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

// Stops and continues, as a person or a tracer's attach sends them, while
// the program waits in a call that they interrupt (one on a socket with a
// time-out of its own): pairs sent each once the program is seen asleep,
// the continue once it has stopped, more of them than the bound on
// interruptions. The call waits on and succeeds: the bound is for a handle
// that interrupts every call at once.
constexpr int stop_continue_pairs = 100;

bool stopped_and_continued(pid_t caller, int pairs) {
    for (int i = 0; i < pairs; ++i) {
        if (!seen_asleep(caller, 1, std::chrono::seconds(10), [] { return true; })) return false;
        const pid_t child = only_child(caller);
        if (::kill(child, SIGSTOP) != 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!in_state(child, 'T') && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        const bool stopped = in_state(child, 'T');
        if (::kill(child, SIGCONT) != 0 || !stopped) return false;
    }
    return true;
}

void set_time_out(int fd, int option) {
    const timeval time_out{100, 0};
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, option, &time_out, sizeof time_out), 0);
}

TEST(SignalTraffic, NeverFailsAReadThatWaits) {
    if (e2e::target().windows) GTEST_SKIP() << "a signal sent to Wine is not a signal to the program";
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    set_time_out(ends[1], SO_RCVTIMEO);
    const pid_t caller = static_cast<pid_t>(::gettid());
    bool sent = false;
    std::thread feeder([&] {
        sent = stopped_and_continued(caller, stop_continue_pairs);
        sent = ::write(ends[0], "3\n4\n\n", 5) == 5 && sent;
        ::shutdown(ends[0], SHUT_WR);
    });
    const e2e::Result result = run_on(ends[1]);
    feeder.join();
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_TRUE(sent) << "the program was not seen asleep, then stopped, for every pair";
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "??7\r\n\r\nREADY\r\n");
}

TEST(SignalTraffic, NeverFailsAWriteThatWaits) {
    if (e2e::target().windows) GTEST_SKIP() << "a signal sent to Wine is not a signal to the program";
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // The program's end full before it starts: its one write waits.
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    std::size_t filler = 0;
    const std::string block(4096, 'f');
    for (ssize_t n; (n = ::write(ends[1], block.data(), block.size())) > 0;) filler += static_cast<std::size_t>(n);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
    set_time_out(ends[1], SO_SNDTIMEO);
    const pid_t caller = static_cast<pid_t>(::gettid());
    const std::string expected = "??7\r\n\r\nREADY\r\n";
    bool sent = false;
    std::string received;
    std::thread drainer([&] {
        sent = stopped_and_continued(caller, stop_continue_pairs);
        char chunk[65536];
        pollfd ready{ends[0], POLLIN, 0};
        while (received.size() < filler + expected.size() && ::poll(&ready, 1, 10000) == 1) {
            const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
            if (n <= 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    e2e::Run request = e2e::program_run("", "3\n4\n\n", e2e::Source::file, e2e::Sink::descriptor);
    request.output_descriptor = ends[1];
    const e2e::Result result = e2e::run(request);
    drainer.join();
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_TRUE(sent) << "the program was not seen asleep, then stopped, for every pair";
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    ASSERT_EQ(received.size(), filler + expected.size());
    EXPECT_EQ(received.substr(filler), expected);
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
