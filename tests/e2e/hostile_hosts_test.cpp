// Endings on hosts that work against the program: output closed, full or
// gone, input closed, a folder, a reset connection, huge input, signals
// blocked or ignored, small limits, packets: each ends with its defined
// status, its output and nothing on standard error.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "tests/common/expected.h"
#include "tests/e2e/target.h"

namespace {

using e2e::Sink;
using e2e::Source;

// What a hostile host hands the child besides its input and output.
struct Host {
    std::vector<int> blocked;  // 0 blocks every signal
    std::vector<int> ignored;
    std::vector<std::pair<int, rlim_t>> limits;
    const char* not_on_wine = nullptr;  // why Wine itself cannot run under this host
    bool needs_static = false;          // no shared library can be loaded
    const char* not_on_qemu = nullptr;  // why qemu itself cannot run under this host
    const char* not_sanitized = nullptr;  // why the sanitizers' build cannot
    std::vector<int> pending = {};         // left pending across the exec
};

// Input bytes as a recipe: a long run of one byte is made only by the test
// that uses it, so that starting any other test costs nothing.
struct Bytes {
    Bytes(const char* text) : head(text) {}
    Bytes(std::string text) : head(std::move(text)) {}
    static Bytes run(std::string head, std::size_t count, char fill, std::string tail) {
        Bytes bytes(std::move(head));
        bytes.count = count;
        bytes.fill = fill;
        bytes.tail = std::move(tail);
        return bytes;
    }
    std::string make() const { return head + std::string(count, fill) + tail; }

    std::string head;
    std::size_t count = 0;
    char fill = 0;
    std::string tail;
};

struct Hostile {
    const char* name;
    std::string table;  // empty: the built-in program
    Bytes input;
    Source source;
    Sink sink;
    int status;
    int wine_status;
    std::string output;  // for sinks that keep it
    Host host = {};
    int signal = 0;  // the signal the program must die of, writing nothing
    std::vector<std::string> packets = {};  // for Source::packets
};

class HostileEnds : public testing::TestWithParam<Hostile> {};

TEST_P(HostileEnds, EndWithTheDefinedStatusAndNothingOnStandardError) {
    const Hostile& h = GetParam();
    if (e2e::target().windows && h.host.not_on_wine != nullptr) GTEST_SKIP() << h.host.not_on_wine;
    if (e2e::target().emulated && h.host.not_on_qemu != nullptr) GTEST_SKIP() << h.host.not_on_qemu;
    if (e2e::target().sanitized && h.host.not_sanitized != nullptr) GTEST_SKIP() << h.host.not_sanitized;
    if (!e2e::target().static_executable && h.host.needs_static) GTEST_SKIP() << "a dynamic executable cannot load its libraries here";
    e2e::Run request = e2e::program_run(h.table, h.input.make(), h.source, h.sink);
    request.blocked_signals = h.host.blocked;
    request.ignored_signals = h.host.ignored;
    request.limits = h.host.limits;
    request.pending_signals = h.host.pending;
    request.packets = h.packets;
    // The arguments and environment count against a stack limit.
    request.bare_environment = !h.host.limits.empty() && !e2e::target().windows;
    const e2e::Result result = e2e::run(request);
    // A table's run says where it stopped, and nothing else.
    EXPECT_TRUE(testing_support::without_table_stop(result.errors, e2e::target().windows ? h.wine_status : h.status).empty())
        << result.errors;
    if (h.signal != 0) {
        EXPECT_EQ(result.signal, h.signal) << e2e::describe(result);
        EXPECT_EQ(result.output, "");
        return;
    }
    EXPECT_EQ(result.status, e2e::target().windows ? h.wine_status : h.status) << e2e::describe(result);
    EXPECT_EQ(result.signal, 0);
    if (!h.output.empty()) {
        EXPECT_TRUE(testing_support::matches(h.output, result.output)) << result.output;
    }
}

void PrintTo(const Hostile& h, std::ostream* out) { *out << h.name; }

const std::string division = "INPUT\ta\nINPUT\tb\nLET\tc\t=\ta\t/\tb\nPRINT\tc\nEND\n";
const std::string no_end = "PRINT\ta\n";
// Wine hands a Unix socket over as a pipe of bytes.
constexpr const char* wine_reads_bytes = "Wine reads a socket of packets as a stream of bytes";
const Host packets_host{{}, {}, {}, wine_reads_bytes};
// Wine reads any pipe as a stream of bytes.
const Host packet_pipe_host{{}, {}, {}, "Wine reads a pipe in packet mode as a stream of bytes"};
std::string blanks_then(std::size_t blanks, const std::string& tail) { return std::string(blanks, ' ') + tail; }
constexpr const char* wine_needs_more = "Wine does not start under this limit";
// A blocked SIGFPE kills Wine's own process at the fault; the program never sees it.
constexpr const char* wine_dies_blocked = "Wine's process dies of a fault signal its parent blocked";
// qemu runs the program on a stack of its own; the limit bounds qemu's.
constexpr const char* qemu_needs_more = "qemu itself does not run reliably under this limit";
const Host tight_stack{{}, {}, {{RLIMIT_STACK, 16 * 1024}}, wine_needs_more, false, qemu_needs_more,
                       "the sanitizers' instrumented frames need more stack than the program's own"};

// A normal run whose output is lost ends with 101, never 0. Wine hands a
// closed standard input over as a handle whose reads fail with code 1.
INSTANTIATE_TEST_SUITE_P(
    All, HostileEnds,
    testing::Values(
        Hostile{"output_closed", "", "3\n4\n", Source::file, Sink::closed, 101, 101, ""},
        Hostile{"output_closed_after_error", "", "abc\n", Source::file, Sink::closed, 106, 106, ""},
        Hostile{"output_full", "", "3\n4\n", Source::file, Sink::dev_full, 101, 101, ""},
        Hostile{"output_full_after_error", "", "abc\n", Source::pipe, Sink::dev_full, 101, 101, ""},
        Hostile{"reader_gone", "", "3\n4\n", Source::pipe, Sink::gone_reader, 101, 101, ""},
        Hostile{"reader_gone_after_error", "", "abc\n", Source::file, Sink::gone_reader, 106, 106, ""},
        Hostile{"input_closed", "", "", Source::closed, Sink::file, 6, 1, "?Runtime error {n} at ${addr}\r\n"
                                                                              "  ${addr}  main,  line {n} of interpreter/main.cpp\r\n"
                                                                              "  ${addr}\r\n\r\n"},
        Hostile{"input_a_directory", "", "", Source::directory, Sink::pipe, 1, 1, "?" + testing_support::report(1)},
        // Wine gives a reset socket the code of a pipe that is not connected.
        Hostile{"input_a_reset_connection", "", "", Source::reset_socket, Sink::pipe, 64, 233,
                "?Runtime error {n} at ${addr}\r\n  ${addr}  main,  line {n} of interpreter/main.cpp\r\n  ${addr}\r\n\r\n"},
        Hostile{"input_ends_inside_a_number", "", "3\n12", Source::pipe, Sink::pipe, 0, 0, "??15\r\n\r\nREADY\r\n"},
        Hostile{"megabytes_of_line_after_a_number", "", Bytes::run("3 ", 5 << 20, 'x', "\n4\n"), Source::pipe, Sink::file, 0, 0,
                "??7\r\n\r\nREADY\r\n"},
        Hostile{"blanks_64_mib_before_the_first_number", "", Bytes::run("", 64 << 20, ' ', "3\n4\n"), Source::file, Sink::pipe, 0, 0,
                "??7\r\n\r\nREADY\r\n"},
        Hostile{"number_of_100000_digits", "", Bytes::run("1", 99999, '0', "\n4\n"), Source::pipe, Sink::pipe, 106, 106,
                "?" + testing_support::report(106)},
        // Only 255 zeros are taken: they read as 0, and the rest of the line goes.
        Hostile{"zeros_100000_then_7", "", Bytes::run("", 99999, '0', "7\n4\n"), Source::file, Sink::file, 0, 0,
                "??4\r\n\r\nREADY\r\n"},

        // Signal state and limits that the parent leaves behind.
        Hostile{"division_fault_blocked", division, "3\n0\n", Source::pipe, Sink::pipe, 200, 200, "??" + testing_support::report(200),
                {{SIGFPE}, {}, {}, wine_dies_blocked}},
        Hostile{"division_fault_ignored", division, "3\n0\n", Source::pipe, Sink::pipe, 200, 200, "??" + testing_support::report(200),
                {{}, {SIGFPE}, {}}},
        Hostile{"every_signal_blocked", division, "3\n0\n", Source::file, Sink::file, 200, 200, "??" + testing_support::report(200),
                {{0}, {}, {}, wine_dies_blocked}},
        Hostile{"every_signal_blocked_closed_output", "", "3\n4\n", Source::file, Sink::gone_reader, 101, 101, "", {{0}, {}, {}}},
        Hostile{"file_size_limit_0", "", "3\n4\n", Source::pipe, Sink::file, 101, 101, "",
                {{}, {}, {{RLIMIT_FSIZE, 0}}, wine_needs_more}},
        Hostile{"file_size_limit_0_after_error", "", "abc\n", Source::pipe, Sink::file, 106, 106, "",
                {{}, {}, {{RLIMIT_FSIZE, 0}}, wine_needs_more}},
        Hostile{"file_size_limit_5", "", "3\n4\n", Source::file, Sink::file, 101, 101, "??7\r\n",
                {{}, {}, {{RLIMIT_FSIZE, 5}}, wine_needs_more}},
        Hostile{"tight_stack_normal_run", "", "3\n4\n", Source::file, Sink::pipe, 0, 0, "??7\r\n\r\nREADY\r\n", tight_stack},
        Hostile{"tight_stack_word", "", "abc\n", Source::file, Sink::pipe, 106, 106, "?" + testing_support::report(106), tight_stack},
        Hostile{"tight_stack_division", division, "3\n0\n", Source::pipe, Sink::file, 200, 200, "??" + testing_support::report(200),
                tight_stack},
        Hostile{"tight_stack_no_end", no_end, "", Source::pipe, Sink::file, 201, 201, "0\r\n" + testing_support::report(201), tight_stack},
        // A fault signal that the parent left blocked and pending is no fault
        // of the program's: its default action, before anything is written.
        Hostile{"fault_signal_pending_across_exec", "", "3\n4\n", Source::pipe, Sink::pipe, 0, 0, "",
                {{}, {}, {}, "Wine's own process takes the signal", false, nullptr, nullptr, {SIGSEGV}}, SIGSEGV},
        // A packet longer than a read fails it (ERROR_MORE_DATA): none of its
        // bytes is lost unseen. Packets that fit read as a pipe's bytes.
        Hostile{"packet_of_259_bytes", "", "", Source::packets, Sink::pipe, 234, 234, "?" + testing_support::report(234), packets_host, 0,
                {blanks_then(254, "1234\n"), "4\n\n"}},
        Hostile{"packet_of_257_bytes", "", "", Source::packets, Sink::pipe, 234, 234, "?" + testing_support::report(234), packets_host, 0,
                {blanks_then(252, "1234\n"), "4\n\n"}},
        Hostile{"packet_of_4096_bytes", "", "", Source::packets, Sink::file, 234, 234, "?" + testing_support::report(234), packets_host, 0,
                {blanks_then(4094, "3\n")}},
        Hostile{"packet_of_256_bytes", "", "", Source::packets, Sink::pipe, 0, 0, "??1238\r\n\r\nREADY\r\n", packets_host, 0,
                {blanks_then(251, "1234\n"), "4\n", "\n"}},
        Hostile{"packets_that_fit", "", "", Source::packets, Sink::pipe, 0, 0, "??1238\r\n\r\nREADY\r\n", packets_host, 0,
                {blanks_then(250, "1234\n"), "4\n", "\n"}},
        // A CR that ends a read ends its line there: the empty read after it
        // is the second number's end of input.
        Hostile{"cr_then_an_empty_read", "", "", Source::packets, Sink::pipe, 0, 0, "??3\r\n\r\nREADY\r\n", packets_host, 0,
                {"3\r", "", "4\n"}},
        // A socket of bytes is read as a pipe is, 256 bytes a read.
        Hostile{"stream_socket_of_more_than_a_read", "", blanks_then(300, "3\n4\n\n"), Source::stream_socket, Sink::pipe, 0, 0,
                "??7\r\n\r\nREADY\r\n"},
        // An empty packet is an empty read: the end of input, for that read.
        Hostile{"empty_packet_first", "", "", Source::packets, Sink::pipe, 0, 0, "??4\r\n\r\nREADY\r\n", packets_host, 0,
                {"", "3\n", "4\n"}},
        // A pipe in packet mode drops what a read leaves of a packet: the same.
        Hostile{"packet_pipe_packet_of_259_bytes", "", "", Source::packet_pipe, Sink::pipe, 234, 234,
                "?" + testing_support::report(234), packet_pipe_host, 0, {blanks_then(254, "1234\n"), "4\n\n"}},
        Hostile{"packet_pipe_packet_of_257_bytes", "", "", Source::packet_pipe, Sink::file, 234, 234,
                "?" + testing_support::report(234), packet_pipe_host, 0, {blanks_then(252, "1234\n"), "4\n\n"}},
        Hostile{"packet_pipe_packet_of_256_bytes", "", "", Source::packet_pipe, Sink::pipe, 0, 0, "??1238\r\n\r\nREADY\r\n",
                packet_pipe_host, 0, {blanks_then(251, "1234\n"), "4\n", "\n"}},
        // A wait on a non-blocking input that cannot be made fails the read.
        Hostile{"no_descriptors_left_to_wait", "", "", Source::silent_nonblocking_pipe, Sink::file, 87, 87,
                "?Runtime error 87 at ${addr}\r\n  ${addr}\r\n  ${addr}\r\n\r\n", {{}, {}, {{RLIMIT_NOFILE, 0}}, wine_needs_more, true, qemu_needs_more}}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
