// A run over pipes as strace sees it: how much each read asks for, that
// the input's kind is asked once, that a read is one call with none beside
// it, and that the output is one write at the end.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/expected.h"
#include "tests/e2e/terminal.h"

namespace {

using namespace e2e;

TEST(OverPipes, ReadsAreAtMost256BytesAndOutputIsOneWriteAtExit) {
    NATIVE_ONLY("strace sees Wine's calls, not the program's");
    const Scratch log("pipes.strace");
    e2e::Run request;
    request.argv = traced(log.path, "read,write,%fstat,ioctl,poll");
    request.input = std::string(1000, ' ') + "3 " + std::string(700, 'x') + "\n4\n\n";
    request.source = e2e::Source::pipe;
    request.sink = e2e::Sink::pipe;
    const e2e::Result result = e2e::run(request);
    ASSERT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "??7\r\n\r\nREADY\r\n");
    const std::string text = log_text(log.path);
    static const std::regex read_call("read\\(0, \"[^\"]*\", ([0-9]+)\\)");
    int reads = 0;
    std::size_t last_read = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), read_call), end; it != end; ++it) {
        EXPECT_LE(std::stoi((*it)[1]), 256);
        ++reads;
        last_read = static_cast<std::size_t>(it->position());
    }
    EXPECT_GE(reads, 7);
    // What kind of handle the input is, is asked once, at the first read.
    static const std::regex asked("fstat(at)?\\(0,");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), asked), std::sregex_iterator()), 1) << text;
    // A pipe's bytes are taken as they come: nothing counts or waits for them.
    static const std::regex beside_a_read("ioctl\\(0,|poll\\(\\[\\{fd=0,");
    EXPECT_FALSE(std::regex_search(text, beside_a_read)) << text;
    const std::vector<std::string> writes = writes_to_output(text);
    EXPECT_EQ(writes, (std::vector<std::string>{"??7\r\n\r\nREADY\r\n"}));
    EXPECT_GT(text.find("write(1,"), last_read);
}

// A write the system stops part way goes on from where it stopped, and one
// turned back for a moment is made again: strace makes the first write to
// the output take 3 bytes (and write none), or fail with EINTR or EAGAIN.
// One that takes nothing of what it is given is a failed write: the output
// is lost, whatever an earlier call left in errno (a read turned back for a
// moment leaves EAGAIN).
struct TroubledWrite {
    const char* name;
    const char* injected;
    const char* output;
    int status = 0;
    bool read_turned_back = false;
};

void PrintTo(const TroubledWrite& w, std::ostream* out) { *out << w.name; }

class TroubledWrites : public testing::TestWithParam<TroubledWrite> {};

TEST_P(TroubledWrites, GoOnFromWhereTheyStopped) {
    const TroubledWrite& w = GetParam();
    INJECTIONS_ONLY();
    std::vector<std::string> injections = {std::string("write:") + w.injected + ":when=1"};
    if (w.read_turned_back) injections.insert(injections.begin(), "read:error=EAGAIN:when=1");
    const e2e::Result result =
        e2e::run(with_injections(e2e::program_run("", "3\n4\n", e2e::Source::pipe, e2e::Sink::pipe), injections));
    EXPECT_EQ(result.status, w.status) << e2e::describe(result);
    EXPECT_EQ(result.output, w.output);
}

INSTANTIATE_TEST_SUITE_P(All, TroubledWrites,
                         testing::Values(TroubledWrite{"stopped_after_3_bytes", "retval=3", "\r\n\r\nREADY\r\n"},
                                         TroubledWrite{"interrupted", "error=EINTR", "??7\r\n\r\nREADY\r\n"},
                                         TroubledWrite{"would_block", "error=EAGAIN", "??7\r\n\r\nREADY\r\n"},
                                         TroubledWrite{"took_nothing", "retval=0", "", 101},
                                         TroubledWrite{"took_nothing_after_a_read_turned_back", "retval=0", "", 101, true}),
                         [](const testing::TestParamInfo<TroubledWrite>& info) { return std::string(info.param.name); });

// A call that a signal interrupts is made again, 64 times in a row at most:
// strace makes the first 64 or 65 calls of a kind fail with EINTR (a file
// system that answers EINTR to everything would go on for ever). Past the
// bound the call fails as any failure of it does: a read with 162 (an error
// of no other code), the report's lookup with plain lines, a write with
// lost output. The wait for input is reached by a read made to find
// nothing at first.
struct InterruptedCall {
    const char* name;
    const char* call;
    int interruptions;
    const char* input;
    int status;
    std::string output;
};

void PrintTo(const InterruptedCall& c, std::ostream* out) { *out << c.name; }

class InterruptedCalls : public testing::TestWithParam<InterruptedCall> {};

TEST_P(InterruptedCalls, AreMadeAgainUpToTheirBound) {
    const InterruptedCall& c = GetParam();
    INJECTIONS_ONLY();
    const std::string when = "1.." + std::to_string(c.interruptions);
    std::vector<std::string> injections = {std::string(c.call) + ":error=EINTR:when=" + when};
    if (std::string(c.call) == "poll") injections.insert(injections.begin(), "read:error=EAGAIN:when=1");
    e2e::Run request = with_injections(e2e::program_run("", c.input, e2e::Source::pipe, e2e::Sink::pipe), injections);
    request.timeout_seconds = 20;
    const e2e::Result result = e2e::run(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches(c.output, result.output)) << result.output;
}

const std::string sum_of_3_and_4 = "??7\r\n\r\nREADY\r\n";
const std::string plain_report_106 = "?Runtime error 106 at ${addr}\r\n  ${addr}\r\n  ${addr}\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    All, InterruptedCalls,
    testing::Values(InterruptedCall{"read_64", "read", 64, "3\n4\n\n", 0, sum_of_3_and_4},
                    InterruptedCall{"read_65", "read", 65, "3\n4\n\n", 162, "?" + testing_support::report(162)},
                    InterruptedCall{"wait_for_input_64", "poll", 64, "3\n4\n\n", 0, sum_of_3_and_4},
                    InterruptedCall{"wait_for_input_65", "poll", 65, "3\n4\n\n", 162, "?" + testing_support::report(162)},
                    InterruptedCall{"write_64", "write", 64, "3\n4\n\n", 0, sum_of_3_and_4},
                    InterruptedCall{"write_65", "write", 65, "3\n4\n\n", 101, ""},
                    InterruptedCall{"open_of_the_program_file_64", "openat", 64, "abc\n", 106, "?" + testing_support::report(106)},
                    InterruptedCall{"open_of_the_program_file_65", "openat", 65, "abc\n", 106, plain_report_106},
                    InterruptedCall{"read_of_the_program_file_64", "pread64", 64, "abc\n", 106, "?" + testing_support::report(106)},
                    InterruptedCall{"read_of_the_program_file_65", "pread64", 65, "abc\n", 106, plain_report_106}),
    [](const testing::TestParamInfo<InterruptedCall>& info) { return std::string(info.param.name); });

}  // namespace
