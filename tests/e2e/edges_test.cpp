// The program where a Windows user meets it: the null device, folders of
// any letters and any length, a message-mode pipe. Each runs natively too
// where the platform has the same thing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>

#include "tests/common/expected.h"
#include "tests/e2e/target.h"

namespace {

struct NullDeviceCase {
    const char* name;
    const char* redirection;  // of the program's own standard input or output
    std::string input;
    std::string output;
    int status;
};

void PrintTo(const NullDeviceCase& c, std::ostream* out) { *out << c.name; }

class NullDevice : public testing::TestWithParam<NullDeviceCase> {};

// NUL through cmd under Wine, /dev/null through sh natively.
TEST_P(NullDevice, ReadsAsEndOfInputAndTakesEveryWrite) {
    const NullDeviceCase& c = GetParam();
    e2e::Run request = e2e::program_run("", c.input, e2e::Source::pipe, e2e::Sink::pipe);
    const std::string& product = e2e::target().product;
    if (e2e::target().windows) {
        request.argv = {"wine", "cmd", "/c", e2e::windows_path(product) + " " + c.redirection + " NUL"};
    } else {
        request.argv = {"sh", "-c", std::string("exec \"$@\" ") + c.redirection + " /dev/null", "sh"};
        for (const std::string& word : e2e::started(product)) request.argv.push_back(word);
    }
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, c.status) << e2e::describe(result);
    EXPECT_EQ(result.output, c.output);
    EXPECT_TRUE(result.errors.empty()) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(All, NullDevice,
                         testing::Values(NullDeviceCase{"input", "<", "", "??0\r\n\r\nREADY\r\n", 0},
                                         NullDeviceCase{"output", ">", "3\n4\n", "", 0},
                                         NullDeviceCase{"output_after_error", ">", "abc\n", "", 106}),
                         [](const testing::TestParamInfo<NullDeviceCase>& info) { return std::string(info.param.name); });

class FolderNames : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        folder_ = e2e::scratch_path("folders") + "/" + GetParam();
        ASSERT_EQ(std::system(("mkdir -p '" + folder_ + "'").c_str()), 0);
    }
    void TearDown() override {
        std::system(("rm -rf '" + e2e::scratch_path("folders") + "'").c_str());
    }
    std::string folder_;
};

std::string repeated(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// Letters outside any ANSI code page, and a path beyond MAX_PATH (260).
INSTANTIATE_TEST_SUITE_P(All, FolderNames,
                         testing::Values("日本語 Łukasz Привет",
                                         repeated('d', 120) + "/" + repeated('e', 120) + "/" + repeated('f', 60)),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return std::string(info.index == 0 ? "letters" : "length");
                         });

TEST_P(FolderNames, TheReportFromThereIsDetailed) {
    const std::string program = folder_ + (e2e::target().windows ? "/minibasic.exe" : "/minibasic");
    ASSERT_EQ(std::system(("cp '" + e2e::target().product + "' '" + program + "'").c_str()), 0);
    e2e::Run request = e2e::program_run("", "abc\n");
    request.argv.back() = program;
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 106) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("?" + testing_support::report(106), result.output)) << result.output;
}

TEST_P(FolderNames, TheTableVariantOpensATableThere) {
    const std::string table = folder_ + "/table.tab";
    std::ofstream(table) << "INPUT\ta\nPRINT\ta\nEND\n";
    e2e::Run request = e2e::program_run("END\n", "5\n");
    request.environment.back() = "MINIBASIC_TABLE=" + (e2e::target().windows ? e2e::windows_path(table) : table);
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "?5\r\n\r\nREADY\r\n");
}

class MessagePipe : public testing::TestWithParam<int> {};

// A message longer than a read is delivered in parts, each of them data:
// the output is that of a pipe of bytes.
TEST_P(MessagePipe, GivesTheOutputOfAPipeOfBytes) {
    if (!e2e::target().windows) GTEST_SKIP() << "a message-mode pipe is a Windows object";
    e2e::Run request = e2e::program_run("", "3" + std::string(600, ' ') + "\n4\n\n", e2e::Source::pipe, e2e::Sink::pipe);
    request.argv = {"wine", e2e::target().message_pipe, std::to_string(GetParam()), e2e::windows_path(e2e::target().product)};
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "??7\r\n\r\nREADY\r\n");
}

INSTANTIATE_TEST_SUITE_P(MessageSizes, MessagePipe, testing::Values(1, 256, 1000),
                         [](const testing::TestParamInfo<int>& info) { return "messages_of_" + std::to_string(info.param) + "_bytes"; });

}  // namespace
