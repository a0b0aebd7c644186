// The product on a pseudo-terminal: what reaches the screen, and when.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/e2e/terminal.h"

namespace {

using namespace e2e;

TEST(OnATerminal, EachPromptShowsBeforeTheReadWaitsAndEachLineIsItsOwnWrite) {
    NATIVE_ONLY("strace sees Wine's calls, not the program's");
    TracedTerminal traced_terminal("terminal");
    Terminal& terminal = traced_terminal.terminal;
    EXPECT_EQ(terminal.read_until("?"), "?");
    terminal.type("3\n");
    EXPECT_EQ(terminal.read_until("?"), "?");
    terminal.type("4\n");
    EXPECT_EQ(terminal.read_until("READY\r\n"), "7\r\n\r\nREADY\r\n");
    EXPECT_TRUE(terminal.waits_for_input()) << "the program must wait for Enter";
    terminal.type("\n");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
    EXPECT_EQ(traced_terminal.writes(), (std::vector<std::string>{"?", "?", "7\r\n", "\r\n", "READY\r\n"}));
}

// A raw terminal sends Enter as a CR alone: each line takes effect at once,
// and the final wait ends at the first key. Each prompt shows before its
// read waits, and the sum after the second Enter. Wine's console now and
// then loses the first key typed at a new console, whatever the program
// does: there, a run whose first line shows no next prompt is tried once
// more; a program that needed another key would fail both.
TEST(OnATerminal, ALoneCrEndsItsLineAtOnce) {
    const int tries = e2e::target().windows ? 2 : 1;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        Terminal terminal(e2e::started(e2e::target().product));
        EXPECT_EQ(screen_text(terminal.read_until("?")), "?");
        terminal.type("3\r");
        const std::string second = terminal.read_until("?", 5000);
        if (screen_text(second).find('?') == std::string::npos) {
            if (attempt < tries) {
                std::printf("Wine's console lost the first line; trying once more\n");
                continue;
            }
            FAIL() << "no prompt after the first line: " << testing::PrintToString(second);
        }
        terminal.type("4\r");
        const std::string shown = screen_text(terminal.read_until("READY\r\n"));
        EXPECT_NE(shown.find("7\r\n\r\nREADY\r\n"), std::string::npos) << shown;
        EXPECT_TRUE(terminal.waits_for_input()) << "the program must wait for Enter";
        terminal.type("\r");
        EXPECT_EQ(terminal.wait_for_exit(), 0);
        return;
    }
}

TEST(OnATerminal, AReportFollowsTheLastOutputLineByLine) {
    NATIVE_ONLY("strace sees Wine's calls, not the program's");
    TracedTerminal traced_terminal("terminal-report");
    Terminal& terminal = traced_terminal.terminal;
    EXPECT_EQ(terminal.read_until("?"), "?");
    terminal.type("abc\n");
    const std::string shown = terminal.read_until("\r\n\r\n");
    EXPECT_EQ(terminal.wait_for_exit(), 106);
    EXPECT_EQ(shown.rfind("Runtime error 106 at $", 0), 0u) << shown;
    const std::vector<std::string> writes = traced_terminal.writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], "?");
    EXPECT_EQ(writes[4], "\r\n");
}

// Natively the interrupt's default action; on Windows STATUS_CONTROL_C_EXIT,
// of which an exit status keeps the low 8 bits under Wine. Never 0.
TEST(OnATerminal, AnInterruptEndsTheProgramAtOnceWithoutAReport) {
    Terminal terminal(e2e::started(e2e::target().product));
    EXPECT_EQ(screen_text(terminal.read_until("?")), "?");
    terminal.send(SIGINT);
    if (e2e::target().windows) {
        EXPECT_EQ(terminal.wait_for_exit(), 0x3A);
    } else {
        EXPECT_EQ(terminal.wait_for_signal(), SIGINT);
    }
    EXPECT_EQ(terminal.read_until("Runtime", 0).find("Runtime"), std::string::npos);
}

// A running program's file can be renamed and another put at its name. On
// Windows the report then finds the other file by the module's name, and
// must see that it is not the running image: another program, or a copy of
// this one whose headers differ in their last byte (SizeOfHeaders - 1, past
// the first chunks they are compared in; in an ELF file the last of its
// program headers); natively /proc/self/exe still is the
// running file (qemu, though, opens it by the program's name).
class ReplacedProgramFiles : public testing::TestWithParam<std::string> {};

TEST_P(ReplacedProgramFiles, GiveNoOtherProgramsLines) {
    const std::string directory = e2e::scratch_path("replaced");
    const std::string name = directory + (e2e::target().windows ? "/minibasic.exe" : "/minibasic");
    ASSERT_EQ(std::system(("rm -rf '" + directory + "' && mkdir -p '" + directory + "' && cp '" + e2e::target().product +
                           "' '" + name + "'").c_str()),
              0);
    Terminal terminal(e2e::started(name));
    EXPECT_EQ(screen_text(terminal.read_until("?")), "?");
    ASSERT_EQ(std::rename(name.c_str(), (name + ".old").c_str()), 0);
    const std::string replace = "NAME='" + name + "' PRODUCT='" + e2e::target().product + "' TABLE='" + e2e::target().table +
                                "' && " + GetParam();
    ASSERT_EQ(std::system(replace.c_str()), 0) << replace;
    terminal.type("abc\r");
    const std::string shown = screen_text(terminal.read_until("\r\n\r\n", 20000));
    EXPECT_EQ(terminal.wait_for_exit(), 106);
    const std::size_t report = shown.find("Runtime error");
    ASSERT_NE(report, std::string::npos) << shown;
    const std::string lines = shown.substr(report);
    if (e2e::target().windows || e2e::target().emulated) {
        static const std::regex plain("Runtime error 106 at \\$[0-9A-F]{8}\r\n  \\$[0-9A-F]{8}\r\n  \\$[0-9A-F]{8}\r\n\r\n");
        EXPECT_TRUE(std::regex_match(lines, plain)) << lines;
    } else {
        EXPECT_NE(lines.find("  main,  line "), std::string::npos) << lines;
    }
    std::system(("rm -rf '" + directory + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(All, ReplacedProgramFiles,
                         testing::Values("cp \"$TABLE\" \"$NAME\"",
                                         "cp \"$PRODUCT\" \"$NAME\" && field() { od -An -tu$2 -j $1 -N $2 \"$NAME\"; } && if [ \"$(head -c 2 \"$NAME\")\" = MZ ]; "
                                         "then at=$(($(field $(($(field 60 4) + 84)) 4) - 1)); "
                                         "else at=$(($(field 32 8) + $(field 56 2) * $(field 54 2) - 1)); fi && "
                                         "printf '\\001' | dd of=\"$NAME\" bs=1 seek=$at conv=notrunc 2>/dev/null"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return std::string(info.index == 0 ? "by_another_program" : "by_a_copy_whose_headers_end_otherwise");
                         });

}  // namespace
