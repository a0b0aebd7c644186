// Fault signals that the program did not make: sent by another process, or
// injected by a tracer. Each takes its default action, but a kernel-marked
// SIGSEGV, which may be a real protection fault.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "tests/e2e/terminal.h"

namespace {

using namespace e2e;

// A fault signal that another process sends is no fault of the program's:
// it ends the program as that signal does, with no report; a storm of them
// too, whatever the program is doing when the next arrives.
struct SentSignal {
    int signal;
    int count;  // sent 100 µs apart
};

class SignalsFromOthers : public testing::TestWithParam<SentSignal> {};

TEST_P(SignalsFromOthers, EndTheProgramAsTheSignalDoes) {
    NATIVE_ONLY("a signal sent to Wine is not a signal to the program");
    const SentSignal sent = GetParam();
    Terminal terminal(e2e::started(e2e::target().product));
    EXPECT_EQ(terminal.read_until("?"), "?");
    ASSERT_TRUE(terminal.waits_for_input());
    for (int i = 0; i < sent.count; ++i) {
        terminal.send(sent.signal);
        usleep(100);  // the storm's pace, not a wait for anything
    }
    EXPECT_EQ(terminal.wait_for_signal(), sent.signal);
    EXPECT_EQ(terminal.read_until("Runtime", 0).find("Runtime"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(All, SignalsFromOthers,
                         testing::Values(SentSignal{SIGSEGV, 1}, SentSignal{SIGBUS, 1}, SentSignal{SIGILL, 1},
                                         SentSignal{SIGFPE, 1}, SentSignal{SIGSEGV, 30}),
                         [](const testing::TestParamInfo<SentSignal>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.count > 1 ? "_storm_of_" + std::to_string(info.param.count) : "");
                         });

// A tracer that injects a fault signal into a system call: the kernel marks
// it as its own, but a SIGFPE or SIGILL so marked is none of the
// processor's, and takes its default action; a SIGSEGV so marked may be a
// real protection fault, and is mapped as one.
struct Injected {
    const char* name;
    const char* signal_name;
    int signal;  // the one the program dies of; 0: it stops with status
    int status;
};

void PrintTo(const Injected& i, std::ostream* out) { *out << i.name; }

class InjectedSignals : public testing::TestWithParam<Injected> {};

TEST_P(InjectedSignals, EndAsTheirMarkSays) {
    const Injected& i = GetParam();
    INJECTIONS_ONLY();
    const e2e::Result result = e2e::run(injected_run("3\n4\n", "read", std::string("signal=") + i.signal_name));
    if (i.signal != 0) {
        EXPECT_EQ(result.signal, i.signal) << e2e::describe(result);
        EXPECT_EQ(result.output, "");
        return;
    }
    EXPECT_EQ(result.status, i.status) << e2e::describe(result);
    // At the system call: the C library's routine, without a line.
    static const std::regex at_the_call("\\?Runtime error 216 at \\$([0-9A-F]{8})\r\n  \\$\\1(  [A-Za-z_0-9]+)?\r\n"
                                        "  \\$[0-9A-F]{8}\r\n\r\n");
    EXPECT_TRUE(std::regex_match(result.output, at_the_call)) << result.output;
}

INSTANTIATE_TEST_SUITE_P(All, InjectedSignals,
                         testing::Values(Injected{"fpe", "SIGFPE", SIGFPE, 0}, Injected{"ill", "SIGILL", SIGILL, 0},
                                         Injected{"segv", "SIGSEGV", 0, 216}),
                         [](const testing::TestParamInfo<Injected>& info) { return std::string(info.param.name); });

}  // namespace
