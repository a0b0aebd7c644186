// A run over pipes as strace sees it: how much each read asks for, that
// the input's kind is asked once, and that the output is one write at the
// end.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/terminal.h"

namespace {

using namespace e2e;

TEST(OverPipes, ReadsAreAtMost256BytesAndOutputIsOneWriteAtExit) {
    NATIVE_ONLY("strace sees Wine's calls, not the program's");
    const Scratch log("pipes.strace");
    e2e::Run request;
    request.argv = traced(log.path, "read,write,getsockopt");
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
    // Whether the input is a socket of messages is asked once, at the first read.
    static const std::regex asked("getsockopt\\(0,");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), asked), std::sregex_iterator()), 1) << text;
    const std::vector<std::string> writes = writes_to_output(text);
    EXPECT_EQ(writes, (std::vector<std::string>{"??7\r\n\r\nREADY\r\n"}));
    EXPECT_GT(text.find("write(1,"), last_read);
}

// A write the system stops part way goes on from where it stopped, and one
// turned back for a moment is made again: strace makes the first write to
// the output take 3 bytes (and write none), or fail with EINTR or EAGAIN.
struct TroubledWrite {
    const char* name;
    const char* injected;
    const char* output;
};

void PrintTo(const TroubledWrite& w, std::ostream* out) { *out << w.name; }

class TroubledWrites : public testing::TestWithParam<TroubledWrite> {};

TEST_P(TroubledWrites, GoOnFromWhereTheyStopped) {
    const TroubledWrite& w = GetParam();
    INJECTIONS_ONLY();
    const e2e::Result result = e2e::run(injected_run("3\n4\n", "write", w.injected));
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, w.output);
}

INSTANTIATE_TEST_SUITE_P(All, TroubledWrites,
                         testing::Values(TroubledWrite{"stopped_after_3_bytes", "retval=3", "\r\n\r\nREADY\r\n"},
                                         TroubledWrite{"interrupted", "error=EINTR", "??7\r\n\r\nREADY\r\n"},
                                         TroubledWrite{"would_block", "error=EAGAIN", "??7\r\n\r\nREADY\r\n"}),
                         [](const testing::TestParamInfo<TroubledWrite>& info) { return std::string(info.param.name); });

}  // namespace
