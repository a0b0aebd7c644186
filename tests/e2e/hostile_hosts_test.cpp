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
    std::vector<int> blocked = {};  // 0 blocks every signal
    std::vector<int> ignored = {};
    std::vector<std::pair<int, rlim_t>> limits = {};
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
    const char* name = "";
    std::string table = {};  // empty: the built-in program
    Bytes input = "";
    Source source = Source::file;
    Sink sink = Sink::file;
    int status = 0;
    int wine_status = 0;
    std::string output = {};  // for sinks that keep it, when not empty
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
const Host packets_host{.not_on_wine = wine_reads_bytes};
// Wine reads any pipe as a stream of bytes.
const Host packet_pipe_host{.not_on_wine = "Wine reads a pipe in packet mode as a stream of bytes"};
std::string blanks_then(std::size_t blanks, const std::string& tail) { return std::string(blanks, ' ') + tail; }
constexpr const char* wine_needs_more = "Wine does not start under this limit";
// A blocked SIGFPE kills Wine's own process at the fault; the program never sees it.
constexpr const char* wine_dies_blocked = "Wine's process dies of a fault signal its parent blocked";
// qemu runs the program on a stack of its own; the limit bounds qemu's.
constexpr const char* qemu_needs_more = "qemu itself does not run reliably under this limit";
const Host tight_stack{.limits = {{RLIMIT_STACK, 16 * 1024}}, .not_on_wine = wine_needs_more, .not_on_qemu = qemu_needs_more,
        .not_sanitized = "the sanitizers' instrumented frames need more stack than the program's own"};

// A normal run whose output is lost ends with 101, never 0. Wine hands a
// closed standard input over as a handle whose reads fail with code 1.
INSTANTIATE_TEST_SUITE_P(
    All, HostileEnds,
    testing::Values(
        Hostile{.name = "output_closed", .input = "3\n4\n", .source = Source::file, .sink = Sink::closed, .status = 101,
                .wine_status = 101},
        Hostile{.name = "output_closed_after_error", .input = "abc\n", .source = Source::file, .sink = Sink::closed,
                .status = 106, .wine_status = 106},
        Hostile{.name = "output_full", .input = "3\n4\n", .source = Source::file, .sink = Sink::dev_full, .status = 101,
                .wine_status = 101},
        Hostile{.name = "output_full_after_error", .input = "abc\n", .source = Source::pipe, .sink = Sink::dev_full,
                .status = 101, .wine_status = 101},
        Hostile{.name = "reader_gone", .input = "3\n4\n", .source = Source::pipe, .sink = Sink::gone_reader, .status = 101,
                .wine_status = 101},
        Hostile{.name = "reader_gone_after_error", .input = "abc\n", .source = Source::file, .sink = Sink::gone_reader,
                .status = 106, .wine_status = 106},
        Hostile{.name = "input_closed", .source = Source::closed, .sink = Sink::file, .status = 6, .wine_status = 1,
                .output = "?Runtime error {n} at ${addr}\r\n"
                          "  ${addr}  main,  line {n} of interpreter/main.cpp\r\n"
                          "  ${addr}\r\n\r\n"},
        Hostile{.name = "input_a_directory", .source = Source::directory, .sink = Sink::pipe, .status = 1,
                .wine_status = 1, .output = "?" + testing_support::report(1)},
        // Wine gives a reset socket the code of a pipe that is not connected.
        Hostile{.name = "input_a_reset_connection", .source = Source::reset_socket, .sink = Sink::pipe,
                .status = 64, .wine_status = 233,
                .output = "?Runtime error {n} at ${addr}\r\n  ${addr}  main,  line {n} of interpreter/main.cpp\r\n  ${addr}\r\n\r\n"},
        Hostile{.name = "input_ends_inside_a_number", .input = "3\n12", .source = Source::pipe, .sink = Sink::pipe,
                .status = 0, .wine_status = 0, .output = "??15\r\n\r\nREADY\r\n"},
        Hostile{.name = "megabytes_of_line_after_a_number", .input = Bytes::run("3 ", 5 << 20, 'x', "\n4\n"),
                .source = Source::pipe, .sink = Sink::file, .status = 0, .wine_status = 0, .output = "??7\r\n\r\nREADY\r\n"},
        Hostile{.name = "blanks_64_mib_before_the_first_number", .input = Bytes::run("", 64 << 20, ' ', "3\n4\n"),
                .source = Source::file, .sink = Sink::pipe, .status = 0, .wine_status = 0, .output = "??7\r\n\r\nREADY\r\n"},
        Hostile{.name = "number_of_100000_digits", .input = Bytes::run("1", 99999, '0', "\n4\n"), .source = Source::pipe,
                .sink = Sink::pipe, .status = 106, .wine_status = 106, .output = "?" + testing_support::report(106)},
        // Only 255 zeros are taken: they read as 0, and the rest of the line goes.
        Hostile{.name = "zeros_100000_then_7", .input = Bytes::run("", 99999, '0', "7\n4\n"), .source = Source::file,
                .sink = Sink::file, .status = 0, .wine_status = 0, .output = "??4\r\n\r\nREADY\r\n"},

        // Signal state and limits that the parent leaves behind.
        Hostile{.name = "division_fault_blocked", .table = division, .input = "3\n0\n", .source = Source::pipe,
                .sink = Sink::pipe, .status = 200, .wine_status = 200, .output = "??" + testing_support::report(200),
                .host = {.blocked = {SIGFPE}, .not_on_wine = wine_dies_blocked}},
        Hostile{.name = "division_fault_ignored", .table = division, .input = "3\n0\n", .source = Source::pipe,
                .sink = Sink::pipe, .status = 200, .wine_status = 200, .output = "??" + testing_support::report(200),
                .host = {.ignored = {SIGFPE}}},
        Hostile{.name = "every_signal_blocked", .table = division, .input = "3\n0\n", .source = Source::file,
                .sink = Sink::file, .status = 200, .wine_status = 200, .output = "??" + testing_support::report(200),
                .host = {.blocked = {0}, .not_on_wine = wine_dies_blocked}},
        Hostile{.name = "every_signal_blocked_closed_output", .input = "3\n4\n", .source = Source::file,
                .sink = Sink::gone_reader, .status = 101, .wine_status = 101, .host = {.blocked = {0}}},
        Hostile{.name = "file_size_limit_0", .input = "3\n4\n", .source = Source::pipe, .sink = Sink::file, .status = 101,
                .wine_status = 101, .host = {.limits = {{RLIMIT_FSIZE, 0}}, .not_on_wine = wine_needs_more}},
        Hostile{.name = "file_size_limit_0_after_error", .input = "abc\n", .source = Source::pipe, .sink = Sink::file,
                .status = 106, .wine_status = 106, .host = {.limits = {{RLIMIT_FSIZE, 0}}, .not_on_wine = wine_needs_more}},
        Hostile{.name = "file_size_limit_5", .input = "3\n4\n", .source = Source::file, .sink = Sink::file, .status = 101,
                .wine_status = 101, .output = "??7\r\n",
                .host = {.limits = {{RLIMIT_FSIZE, 5}}, .not_on_wine = wine_needs_more}},
        Hostile{.name = "tight_stack_normal_run", .input = "3\n4\n", .source = Source::file, .sink = Sink::pipe, .status = 0,
                .wine_status = 0, .output = "??7\r\n\r\nREADY\r\n", .host = tight_stack},
        Hostile{.name = "tight_stack_word", .input = "abc\n", .source = Source::file, .sink = Sink::pipe, .status = 106,
                .wine_status = 106, .output = "?" + testing_support::report(106), .host = tight_stack},
        Hostile{.name = "tight_stack_division", .table = division, .input = "3\n0\n", .source = Source::pipe,
                .sink = Sink::file, .status = 200, .wine_status = 200, .output = "??" + testing_support::report(200),
                .host = tight_stack},
        Hostile{.name = "tight_stack_no_end", .table = no_end, .source = Source::pipe, .sink = Sink::file,
                .status = 201, .wine_status = 201, .output = "0\r\n" + testing_support::report(201), .host = tight_stack},
        // A fault signal that the parent left blocked and pending is no fault
        // of the program's: its default action, before anything is written.
        Hostile{.name = "fault_signal_pending_across_exec", .input = "3\n4\n", .source = Source::pipe, .sink = Sink::pipe,
                .status = 0, .wine_status = 0,
                .host = {.not_on_wine = "Wine's own process takes the signal", .pending = {SIGSEGV}}, .signal = SIGSEGV},
        // A packet longer than a read fails it (ERROR_MORE_DATA): none of its
        // bytes is lost unseen. Packets that fit read as a pipe's bytes.
        Hostile{.name = "packet_of_259_bytes", .source = Source::packets, .sink = Sink::pipe, .status = 234,
                .wine_status = 234, .output = "?" + testing_support::report(234), .host = packets_host,
                .packets = {blanks_then(254, "1234\n"), "4\n\n"}},
        Hostile{.name = "packet_of_257_bytes", .source = Source::packets, .sink = Sink::pipe, .status = 234,
                .wine_status = 234, .output = "?" + testing_support::report(234), .host = packets_host,
                .packets = {blanks_then(252, "1234\n"), "4\n\n"}},
        Hostile{.name = "packet_of_4096_bytes", .source = Source::packets, .sink = Sink::file, .status = 234,
                .wine_status = 234, .output = "?" + testing_support::report(234), .host = packets_host,
                .packets = {blanks_then(4094, "3\n")}},
        Hostile{.name = "packet_of_256_bytes", .source = Source::packets, .sink = Sink::pipe, .status = 0,
                .wine_status = 0, .output = "??1238\r\n\r\nREADY\r\n", .host = packets_host,
                .packets = {blanks_then(251, "1234\n"), "4\n", "\n"}},
        Hostile{.name = "packets_that_fit", .source = Source::packets, .sink = Sink::pipe, .status = 0,
                .wine_status = 0, .output = "??1238\r\n\r\nREADY\r\n", .host = packets_host,
                .packets = {blanks_then(250, "1234\n"), "4\n", "\n"}},
        // The table variant reads its table, a file, before standard input:
        // each handle's kind is its own, so a packet too long still fails.
        Hostile{.name = "table_variant_packet_of_259_bytes", .table = "INPUT\ta\nPRINT\ta\nEND\n",
                .source = Source::packets, .sink = Sink::pipe, .status = 234, .wine_status = 234,
                .output = "?" + testing_support::report(234), .host = packets_host,
                .packets = {blanks_then(254, "1234\n"), "4\n\n"}},
        // A CR that ends a read ends its line there: the empty read after it
        // is the second number's end of input.
        Hostile{.name = "cr_then_an_empty_read", .source = Source::packets, .sink = Sink::pipe, .status = 0,
                .wine_status = 0, .output = "??3\r\n\r\nREADY\r\n", .host = packets_host, .packets = {"3\r", "", "4\n"}},
        // A socket of bytes is read as a pipe is, 256 bytes a read.
        Hostile{.name = "stream_socket_of_more_than_a_read", .input = blanks_then(300, "3\n4\n\n"),
                .source = Source::stream_socket, .sink = Sink::pipe, .status = 0, .wine_status = 0,
                .output = "??7\r\n\r\nREADY\r\n"},
        // An empty packet is an empty read: the end of input, for that read.
        Hostile{.name = "empty_packet_first", .source = Source::packets, .sink = Sink::pipe, .status = 0,
                .wine_status = 0, .output = "??4\r\n\r\nREADY\r\n", .host = packets_host, .packets = {"", "3\n", "4\n"}},
        // A pipe is bytes, in packet mode too: nothing on its reading end
        // tells the mode, and the kernel drops what a read leaves of a
        // packet unsaid. Here a read takes 256 bytes of a 259-byte packet
        // ("34\n" goes) and the number goes on in the next one.
        Hostile{.name = "packet_pipe_packet_of_259_bytes", .source = Source::packet_pipe, .sink = Sink::pipe,
                .status = 0, .wine_status = 0, .output = "??124\r\n\r\nREADY\r\n", .host = packet_pipe_host,
                .packets = {blanks_then(254, "1234\n"), "4\n\n"}},
        Hostile{.name = "packet_pipe_packet_of_257_bytes", .source = Source::packet_pipe, .sink = Sink::file,
                .status = 0, .wine_status = 0, .output = "??12344\r\n\r\nREADY\r\n", .host = packet_pipe_host,
                .packets = {blanks_then(252, "1234\n"), "4\n\n"}},
        Hostile{.name = "packet_pipe_packet_of_256_bytes", .source = Source::packet_pipe, .sink = Sink::pipe,
                .status = 0, .wine_status = 0, .output = "??1238\r\n\r\nREADY\r\n", .host = packet_pipe_host,
                .packets = {blanks_then(251, "1234\n"), "4\n", "\n"}},
        // A wait on a non-blocking input that cannot be made fails the read.
        Hostile{.name = "no_descriptors_left_to_wait", .source = Source::silent_nonblocking_pipe,
                .sink = Sink::file, .status = 87, .wine_status = 87,
                .output = "?Runtime error 87 at ${addr}\r\n  ${addr}\r\n  ${addr}\r\n\r\n",
                .host = {.limits = {{RLIMIT_NOFILE, 0}}, .not_on_wine = wine_needs_more, .needs_static = true,
                         .not_on_qemu = qemu_needs_more}}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
