// The program where a Windows user meets it: the null device, folders of
// any letters and any length, a message-mode pipe. Each runs natively too
// where the platform has the same thing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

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

// A table that is a named pipe comes in parts, each once the last was read:
// it is read whole, and refused one byte past the limit, as a file is. Its
// writer's close is its end; a pipe broken off otherwise is a failed read.
TEST(WindowsTables, APipeOfPartsIsReadWholeToItsWritersClose) {
    if (!e2e::target().windows) GTEST_SKIP() << "a named pipe as the table is a Windows object";
    const std::string end = "\r\n";
    const struct {
        std::string table, input;
        const char* part_size;
        const char* ending;
        int status;
        std::string output, errors_after_the_path;
    } rows[] = {
        {"INPUT\ta\nPRINT\ta\nEND\n", "6\n", "3", "close", 0, "?6\r\n\r\nREADY\r\n", ""},
        {"END\t" + std::string(70000, 'x') + "\n", "", "4096", "close", 2, "",
         ": error: more than 65536 bytes, the most a table file may hold" + end},
        {"INPUT\ta\n", "", "3", "disconnect", 2, "", ": error: cannot read the table: "},
    };
    for (const auto& row : rows) {
        e2e::Run request = e2e::program_run(row.table, row.input);
        request.argv = {"wine", e2e::target().folder + "/pipe_table.exe", e2e::table_path(request), row.part_size, row.ending,
                        e2e::windows_path(e2e::target().table)};
        const e2e::Result result = e2e::run(request);
        EXPECT_EQ(result.status, row.status) << e2e::describe(result);
        EXPECT_EQ(result.output, row.output);
        if (row.status == 0) {
            EXPECT_EQ(result.errors, "");
            continue;
        }
        const std::string pipe = "\\\\.\\pipe\\minibasic-table-";
        EXPECT_EQ(result.errors.rfind(pipe, 0), 0u) << result.errors;
        const std::size_t after = result.errors.find(':');
        EXPECT_EQ(result.errors.substr(after, row.errors_after_the_path.size()), row.errors_after_the_path) << result.errors;
    }
}

// The Windows platform's operations of a report or a refusal, run by a
// probe over the build's own platform (tests/windows/platform_probe.cpp):
// what it prints, with Unix's own reads as the oracle of a file's bytes.
std::string probe(const std::vector<std::string>& arguments) {
    e2e::Run request = e2e::program_run("", "");
    request.argv = e2e::started(e2e::target().folder + "/platform_probe.exe");
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.timeout_seconds = 20;
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    std::string text;
    for (const char c : result.output) {
        if (c != '\r') text += c;
    }
    return text;
}

std::string probe_read(const std::string& path, std::uint64_t offset, std::uint32_t size) {
    return probe({"read-at", e2e::windows_path(path), std::to_string(offset), std::to_string(size)});
}

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Offsets past 4 GiB reach their bytes; a read past the end fails.
TEST(WindowsReadsAtAnOffset, GiveTheBytesTherePastFourGibibytesToo) {
    if (!e2e::target().windows) GTEST_SKIP() << "the probe runs the Windows platform's reads";
    const std::string path = e2e::scratch_path("sparse");
    // Gone however the test ends.
    struct Removed {
        std::string path;
        ~Removed() { ::unlink(path.c_str()); }
    } removed{path};
    constexpr std::uint64_t gib = std::uint64_t{1} << 30, size = 5 * gib;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                             ::pwrite(fd, "xyz", 3, 10) == 3 && ::pwrite(fd, "abcdef", 6, static_cast<off_t>(4 * gib + 7)) == 6;
        ::close(fd);
        ASSERT_TRUE(written);
    }
    const std::string sized = "size " + std::to_string(size) + "\n";
    const struct {
        std::uint64_t offset;
        std::uint32_t size;
        std::string printed;
    } rows[] = {{10, 3, sized + hex("xyz") + "\n"},
                {4 * gib + 7, 6, sized + hex("abcdef") + "\n"},
                {4 * gib + 5, 10, sized + hex(std::string(2, '\0') + "abcdef" + std::string(2, '\0')) + "\n"},
                {size - 2, 4, sized + "failed 31\n"}};
    for (const auto& row : rows) {
        EXPECT_EQ(probe_read(path, row.offset, row.size), row.printed) << row.offset;
    }
}

// A file system that gives a read a page at most (sysfs) still gives every
// byte asked for; a file shorter than its stated size (a sysfs attribute
// says 4,096 bytes) fails the read past its end instead of waiting for ever.
TEST(WindowsReadsAtAnOffset, GoOnWhereAReadComesShortAndFailAtTheEnd) {
    if (!e2e::target().windows) GTEST_SKIP() << "the probe runs the Windows platform's reads";
    const std::string pages = "/sys/kernel/btf/vmlinux", attribute = "/sys/devices/system/cpu/online";
    std::ifstream file(pages, std::ios::binary);
    std::string bytes(10 + 3 * 4096 + 100, '\0');
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || ::access(attribute.c_str(), R_OK) != 0) {
        GTEST_SKIP() << pages << " or " << attribute << " cannot be read here";
    }
    const std::string printed = probe_read(pages, 10, 3 * 4096 + 100);
    EXPECT_TRUE(printed.size() > 1 && printed.substr(printed.find('\n') + 1) == hex(bytes.substr(10)) + "\n") << printed.substr(0, 80);
    EXPECT_EQ(probe_read(attribute, 0, 200), "size 4096\nfailed 31\n");
}

// The program's path, given only where it fits with its NUL and a byte to
// spare (as readlink tells a whole name natively), and nothing written past
// the size given.
TEST(WindowsModuleFileName, IsGivenWhereItFitsAndNoneElse) {
    if (!e2e::target().windows) GTEST_SKIP() << "the probe runs the Windows platform's lookup";
    const std::string path = e2e::windows_path(e2e::target().folder + "/platform_probe.exe");
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, path.size(), path.size() + 1, path.size() + 2, std::size_t{4096}}) {
        EXPECT_EQ(probe({"module-name", std::to_string(size)}), (size >= path.size() + 2 ? path : "none") + "\n") << size;
    }
}

// The system's own words, without their full stop and line end, in the
// room given; none where they do not fit (FormatMessage writes nothing
// then); a failure without a code is a general one. Wine's words.
TEST(WindowsErrorWords, AreTheSystemsOwnInTheRoomGiven) {
    if (!e2e::target().windows) GTEST_SKIP() << "the probe runs the Windows platform's words";
    const struct {
        int code;
        std::size_t size;
        const char* printed;
    } rows[] = {{2, 256, "[File not found]"}, {2, 18, "[File not found]"}, {2, 17, "[]"},
                {2, 1, "[]"},                 {2, 0, "[untouched]"},       {0, 256, "[General failure]"}};
    for (const auto& row : rows) {
        EXPECT_EQ(probe({"words", std::to_string(row.code), std::to_string(row.size)}), std::string(row.printed) + "\n")
            << row.code << " in " << row.size;
    }
}

}  // namespace
