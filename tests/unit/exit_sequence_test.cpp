// The exit sequence in the process itself, over the scripted platform: what
// it does first, and how it ends when a fault repeats inside it. Each case
// runs in a child of its own, since the sequence ends the process; the
// child tells what it saw, the test says what it wants. A Unix child is a
// fork; a Windows child is this program again, running the one test with
// a setting that makes it the child.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>

#include "console/stream.h"
#include "console/termination.h"
#include "interpreter/program_table.h"
#include "tests/common/scripted_platform.h"

namespace {

bool table_is_empty() {
    for (const auto& line : interpreter::P) {
        for (const interpreter::Token& token : line) {
            if (!token.empty()) return false;
        }
    }
    return true;
}

std::string all_written() {
    std::string text;
    for (const std::string& write : testing_support::scripted::state().writes) text += write;
    return text;
}

// What a child saw of its exit sequence, told to the parent at the
// sequence's end (exit_process): the expectations are the parent's.
struct Seen {
    bool ended = false;  // through exit_process, not otherwise
    std::uint32_t status = 0;
    std::string written;
    bool table_full_at_a_write = false;
    int module_lookups = 0;
    int faults = 0;  // the case's own count
};

int seen_pipe = -1;
int faults_seen = 0;
bool table_full_at_a_write = false;
// What the case does before each write, after the table is looked at.
void (*before_each_write)() = nullptr;

// Where the record starts in a Windows child's output, after GoogleTest's own.
constexpr char record_mark[] = "\nexit sequence seen: ";

void tell_parent(std::uint32_t status) {
    const auto& state = testing_support::scripted::state();
    const std::string written = all_written();
    const std::string record = std::string(record_mark) + std::to_string(status) + " " +
                               std::to_string(state.module_lookups) + " " + std::to_string(faults_seen) + " " +
                               (table_full_at_a_write ? "1" : "0") + " " + written;
    std::size_t sent = 0;
    while (sent < record.size()) {
        const auto n = ::write(seen_pipe, record.data() + sent, static_cast<unsigned>(record.size() - sent));
        if (n <= 0) std::_Exit(1);
        sent += static_cast<std::size_t>(n);
    }
    std::_Exit(0);
}

Seen seen_in(const std::string& output, bool exited_with_0) {
    Seen seen;
    const std::size_t mark = output.find(record_mark);
    if (!exited_with_0 || mark == std::string::npos) return seen;
    std::istringstream fields(output.substr(mark + sizeof record_mark - 1));
    int table_full = 0;
    fields >> seen.status >> seen.module_lookups >> seen.faults >> table_full;
    seen.table_full_at_a_write = table_full != 0;
    fields.get();  // the space before the bytes
    seen.written.assign(std::istreambuf_iterator<char>(fields), std::istreambuf_iterator<char>());
    seen.ended = true;
    return seen;
}

#ifdef _WIN32
constexpr char child_setting[] = "MINIBASIC_EXIT_SEQUENCE_CHILD";

// Runs the case in a child of its own, since the sequence ends the process:
// this program again, with only the current test, which here runs the case.
Seen end_in_child(void (*run_case)()) {
    if (std::getenv(child_setting) != nullptr) {
        std::fflush(stdout);
        _setmode(1, _O_BINARY);
        seen_pipe = 1;
        run_case();
        std::_Exit(2);  // the sequence never returns
    }
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) return {};
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // cmd takes the outer quotes off.
    const std::string command = std::string("\"\"") + program + "\" --gtest_filter=" + test->test_suite_name() + "." +
                                test->name() + "\"";
    _putenv((std::string(child_setting) + "=1").c_str());
    std::FILE* child = _popen(command.c_str(), "rb");
    _putenv((std::string(child_setting) + "=").c_str());
    if (child == nullptr) return {};
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, child)) > 0) output.append(buffer, n);
    return seen_in(output, _pclose(child) == 0);
}
#else
// Runs the case in a child of its own, since the sequence ends the process.
Seen end_in_child(void (*run_case)()) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        seen_pipe = ends[1];
        run_case();
        std::_Exit(2);  // the sequence never returns
    }
    ::close(ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    return seen_in(output, WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
}
#endif

void start_with_a_table() {
    testing_support::scripted::reset();
    console::start_runtime(0x00405000);
    if (!console::register_finalizer(interpreter::empty_program_table)) std::_Exit(3);
    interpreter::set_token(1, 1, "INPUT");
    interpreter::set_token(1, 2, "a");
    testing_support::scripted::state().before_write = [] {
        table_full_at_a_write = table_full_at_a_write || !table_is_empty();
        if (before_each_write != nullptr) before_each_write();
    };
    testing_support::scripted::state().at_exit = tell_parent;
}

TEST(ExitSequence, ReleasesTheTableBeforeTheReportIsWritten) {
    const Seen seen = end_in_child([] {
        start_with_a_table();
        console::stop_with_error(console::error_invalid_number, 0x00401000);
    });
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.status, 106u);
    EXPECT_EQ(seen.written.rfind("Runtime error 106 at $00401000\r\n", 0), 0u) << seen.written;
    EXPECT_FALSE(seen.table_full_at_a_write);
}

TEST(ExitSequence, ReleasesTheTableOnANormalExit) {
    const Seen seen = end_in_child([] {
        start_with_a_table();
        console::write_text(console::standard_output, "READY");
        console::normal_exit();
    });
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.status, 0u);
    EXPECT_EQ(seen.written, "READY");
    EXPECT_FALSE(seen.table_full_at_a_write);
}

// On a console, with a prompt written and a number's error stopping the
// run: the first faults writes fault, as a fault in the write would be
// mapped.
int faults_to_plant = 0;

Seen end_with_faults_in_writes(int faults) {
    faults_to_plant = faults;
    return end_in_child([] {
        start_with_a_table();
        testing_support::scripted::state().output_is_character_device = true;
        console::open_standard_streams();
        console::write_text(console::standard_output, "?");
        before_each_write = [] {
            if (faults_seen < faults_to_plant) {
                ++faults_seen;
                console::stop_with_error(console::error_access_violation, 0x00402000);
            }
        };
        console::stop_with_error(console::error_invalid_number, 0x00401000);
    });
}

// On a console every report line is written as it is made. A fault in each
// of the first three writes, as a fault in the write would be mapped, cuts
// each of three reports at its first line (a write's bytes are gone whether
// or not it succeeds); the fourth sequence may not report, but still writes
// out what is pending: the prompt.
TEST(ExitSequence, TheSequenceAfterTheLastReportStillWritesOut) {
    const Seen seen = end_with_faults_in_writes(3);
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.status, 216u);
    EXPECT_EQ(seen.faults, 3);
    EXPECT_EQ(seen.written, "?");
}

// A fault in every write: the sequence after the last report faults too,
// and the one after it ends the process at once, with the last error.
TEST(ExitSequence, AFaultInEveryWriteEndsTheProcessWithTheLastError) {
    const Seen seen = end_with_faults_in_writes(1000);
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.status, 216u);
    EXPECT_EQ(seen.faults, 4);
    EXPECT_EQ(seen.written, "");
}

// Debug information found unreadable is given up for the rest of the
// process: when the write-out after a whole report faults, the next report
// writes its lines plain without another lookup.
TEST(ExitSequence, LinesFoundUnreadableAreNotLookedUpAgain) {
    const Seen seen = end_in_child([] {
        start_with_a_table();
        testing_support::scripted::state().module_path = "/nonexistent/minibasic";
        console::open_standard_streams();
        console::write_text(console::standard_output, "?");
        before_each_write = [] {
            if (faults_seen == 0) {
                ++faults_seen;
                console::stop_with_error(console::error_access_violation, 0x00402000);
            }
        };
        console::stop_with_error(console::error_invalid_number, 0x00401000);
    });
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.status, 216u);
    EXPECT_NE(seen.written.find("  $00402000\r\n"), std::string::npos) << seen.written;
    EXPECT_EQ(seen.module_lookups, 1);
}

// Room for four finalization steps: a fifth is refused, not dropped
// unseen, and the four run, the last registered first (each writes its
// number out).
TEST(ExitSequence, AFifthFinalizationStepIsRefused) {
    const Seen seen = end_in_child([] {
        testing_support::scripted::reset();
        console::start_runtime(0x00405000);
        testing_support::scripted::state().at_exit = tell_parent;
        console::open_standard_streams();
        void (*const steps[])() = {[] { console::write_text(console::standard_output, "1"); },
                                   [] { console::write_text(console::standard_output, "2"); },
                                   [] { console::write_text(console::standard_output, "3"); },
                                   [] { console::write_text(console::standard_output, "4"); }};
        for (void (*step)() : steps) {
            if (!console::register_finalizer(step)) std::_Exit(3);
        }
        if (console::register_finalizer([] { console::write_text(console::standard_output, "5"); })) std::_Exit(4);
        console::normal_exit();
    });
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.status, 0u);
    EXPECT_EQ(seen.written, "4321");
}

}  // namespace
