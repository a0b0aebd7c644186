// The exit sequence in the process itself, over the scripted platform: what
// it does first, and how it ends when a fault repeats inside it. Each case
// runs in a child of its own, since the sequence ends the process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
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

// The exit status the child ends with: 0 when what it checks holds.
constexpr int holds = 0;
constexpr int table_still_full = 3;
constexpr int not_as_expected = 4;

void start_with_a_table() {
    testing_support::scripted::reset();
    console::start_runtime(0x00405000);
    console::register_finalizer(interpreter::empty_program_table);
    interpreter::set_token(1, 1, "INPUT");
    interpreter::set_token(1, 2, "a");
}

TEST(ExitSequence, ReleasesTheTableBeforeTheReportIsWritten) {
    EXPECT_EXIT(
        {
            start_with_a_table();
            testing_support::scripted::state().before_write = [] {
                if (!table_is_empty()) ::_exit(table_still_full);
            };
            testing_support::scripted::state().at_exit = [](std::uint32_t status) {
                ::_exit(status == 106 && all_written().find("Runtime error 106 at $00401000\r\n") == 0 ? holds
                                                                                                       : not_as_expected);
            };
            console::stop_with_error(console::error_invalid_number, 0x00401000);
        },
        testing::ExitedWithCode(holds), "");
}

TEST(ExitSequence, ReleasesTheTableOnANormalExit) {
    EXPECT_EXIT(
        {
            start_with_a_table();
            console::write_text(console::standard_output, "READY");
            testing_support::scripted::state().before_write = [] {
                if (!table_is_empty()) ::_exit(table_still_full);
            };
            testing_support::scripted::state().at_exit = [](std::uint32_t status) {
                ::_exit(status == 0 && all_written() == "READY" ? holds : not_as_expected);
            };
            console::normal_exit();
        },
        testing::ExitedWithCode(holds), "");
}

// On a console every report line is written as it is made. A fault in each
// of the first three writes, as a fault in the write would be mapped, cuts
// each of three reports at its first line (a write's bytes are gone whether
// or not it succeeds); the fourth sequence may not report, but still writes
// out what is pending: the prompt.
TEST(ExitSequence, TheSequenceAfterTheLastReportStillWritesOut) {
    EXPECT_EXIT(
        {
            start_with_a_table();
            testing_support::scripted::state().output_is_character_device = true;
            console::open_standard_streams();
            console::write_text(console::standard_output, "?");
            static int faults_left = 3;
            testing_support::scripted::state().before_write = [] {
                if (faults_left-- > 0) console::stop_with_error(console::error_access_violation, 0x00402000);
            };
            testing_support::scripted::state().at_exit = [](std::uint32_t status) {
                ::_exit(status == 216 && all_written() == "?" ? holds : not_as_expected);
            };
            console::stop_with_error(console::error_invalid_number, 0x00401000);
        },
        testing::ExitedWithCode(holds), "");
}

// A fault in every write: the sequence after the last report faults too,
// and the one after it ends the process at once, with the last error.
TEST(ExitSequence, AFaultInEveryWriteEndsTheProcessWithTheLastError) {
    EXPECT_EXIT(
        {
            start_with_a_table();
            testing_support::scripted::state().output_is_character_device = true;
            console::open_standard_streams();
            console::write_text(console::standard_output, "?");
            static int faults = 0;
            testing_support::scripted::state().before_write = [] {
                ++faults;
                console::stop_with_error(console::error_access_violation, 0x00402000);
            };
            testing_support::scripted::state().at_exit = [](std::uint32_t status) {
                ::_exit(status == 216 && faults == 4 && all_written().empty() ? holds : not_as_expected);
            };
            console::stop_with_error(console::error_invalid_number, 0x00401000);
        },
        testing::ExitedWithCode(holds), "");
}

// Debug information found unreadable is given up for the rest of the
// process: when the write-out after a whole report faults, the next report
// writes its lines plain without another lookup.
TEST(ExitSequence, LinesFoundUnreadableAreNotLookedUpAgain) {
    EXPECT_EXIT(
        {
            start_with_a_table();
            testing_support::scripted::state().module_path = "/nonexistent/minibasic";
            console::open_standard_streams();
            console::write_text(console::standard_output, "?");
            static int writes = 0;
            testing_support::scripted::state().before_write = [] {
                if (++writes == 1) console::stop_with_error(console::error_access_violation, 0x00402000);
            };
            testing_support::scripted::state().at_exit = [](std::uint32_t status) {
                const bool plain = all_written().find("  $00402000\r\n") != std::string::npos;
                ::_exit(status == 216 && plain && testing_support::scripted::state().module_lookups == 1 ? holds : not_as_expected);
            };
            console::stop_with_error(console::error_invalid_number, 0x00401000);
        },
        testing::ExitedWithCode(holds), "");
}

}  // namespace
