// The product on a pseudo-terminal, and the system calls of a run over
// pipes: what reaches the handles, and when.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/command_output.h"
#include "tests/e2e/process.h"
#include "tests/e2e/target.h"

namespace {

using testing_support::command_output;

// What the screen shows: Wine's console adds escape sequences (cursor on and
// off) and echoes what is typed; only the text stays.
std::string screen_text(const std::string& shown) {
    static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]");
    return std::regex_replace(shown, escape, "");
}

class Terminal {
public:
    // Starts argv on a raw terminal: no echo, no output processing, so the
    // bytes read are the bytes written. Enter is typed as the LF a cooked
    // terminal would deliver.
    explicit Terminal(const std::vector<std::string>& argv) {
        termios settings{};
        cfmakeraw(&settings);
        child_ = forkpty(&master_, nullptr, &settings, nullptr);
        if (child_ == 0) {
            e2e::set_host(e2e::Run{});
            for (const std::string& setting : e2e::target().environment) putenv(const_cast<char*>(setting.c_str()));
            std::vector<char*> words;
            for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
            words.push_back(nullptr);
            execvp(words[0], words.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (child_ > 0 && !exited_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(master_);
    }

    // Everything the program shows until its screen text holds expected, or
    // what it showed when the time ran out.
    std::string read_until(const std::string& expected, int milliseconds = 10000) {
        std::string shown;
        while (screen_text(shown).find(expected) == std::string::npos) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, milliseconds) <= 0) break;
            char chunk[256];
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            shown.append(chunk, static_cast<std::size_t>(n));
        }
        return shown;
    }
    // Wine's console may flush the terminal's pending input as it sets it up
    // for a read: there keys are typed only once the program waits.
    void type(const std::string& keys) {
        if (e2e::target().windows) {
            EXPECT_TRUE(waits_for_input()) << "the program never came to wait";
        }
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Waits up to ten seconds for the program to block, waiting for input:
    // natively, and under qemu, a read of standard input; under Wine, whose
    // console reads for it, the program's every thread asleep in a call.
    bool waits_for_input() {
        for (int i = 0; i < 10000; ++i) {
            if (blocked(program_pid())) return true;
            usleep(1000);
        }
        return false;
    }
    void send(int signal) { kill(child_, signal); }
    // The exit status, or -1 when it has not exited within ten seconds.
    int wait_for_exit() {
        int status = 0;
        return reap(status) && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The signal that ended the program, or 0.
    int wait_for_signal() {
        int status = 0;
        return reap(status) && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    // The program's process: the child, or under strace the child's child.
    pid_t program_pid() const {
        std::ifstream children("/proc/" + std::to_string(child_) + "/task/" + std::to_string(child_) + "/children");
        pid_t grandchild = 0;
        return children >> grandchild ? grandchild : child_;
    }
    static bool blocked(pid_t pid) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* folder = opendir(tasks.c_str());
        if (folder == nullptr) return false;
        bool reading = false, all_asleep = true;
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream syscall(tasks + "/" + entry->d_name + "/syscall");
            std::string number, first_argument;
            syscall >> number >> first_argument;
            reading = reading || (number == "0" && first_argument == "0x0");  // read(0, ...) on x86-64
            std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
            const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t state = line.rfind(')');
            all_asleep = all_asleep && state != std::string::npos && line.compare(state, 3, ") S") == 0 &&
                         number != "running" && !number.empty();
        }
        closedir(folder);
        return e2e::target().windows ? all_asleep : reading;
    }

    // Waits up to ten seconds for the program to end.
    bool reap(int& status) {
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                return true;
            }
            usleep(10000);
        }
        return false;
    }

    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
};

std::vector<std::string> traced(const std::string& log, const std::string& calls) {
    std::vector<std::string> words = {"strace", "-o", log, "-e", "trace=" + calls, "-e", "signal=none", "-xx", "-s", "4096"};
    for (const std::string& word : e2e::started(e2e::target().product)) words.push_back(word);
    return words;
}

// The log's text; the log is gone afterwards.
std::string log_text(const std::string& path) {
    std::ifstream log(path);
    std::stringstream text;
    text << log.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// The data of every write to standard output, decoded from strace's \xNN.
std::vector<std::string> writes_to_output(const std::string& log) {
    std::vector<std::string> writes;
    static const std::regex call("write\\(1, \"((?:\\\\x[0-9a-f]{2})*)\", [0-9]+\\)");
    for (std::sregex_iterator it(log.begin(), log.end(), call), end; it != end; ++it) {
        const std::string hex = (*it)[1];
        std::string bytes;
        for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) bytes += static_cast<char>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
        writes.push_back(bytes);
    }
    return writes;
}

#define NATIVE_ONLY(why) \
    if (e2e::target().windows) GTEST_SKIP() << why

// A file of the test's, gone when the test is, however it ends.
struct Scratch {
    explicit Scratch(const std::string& name) : path(e2e::scratch_path(name)) {}
    ~Scratch() { std::remove(path.c_str()); }
    const std::string path;
};

// The product on a terminal under strace, which logs its writes; what it
// wrote, one string a write, once the run is over. The log goes after the
// program has.
struct TracedTerminal {
    explicit TracedTerminal(const std::string& name) : log(name + ".strace"), terminal(traced(log.path, "write")) {}
    std::vector<std::string> writes() { return writes_to_output(log_text(log.path)); }

    const Scratch log;
    Terminal terminal;
};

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
        usleep(100);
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

// A running program's file can be renamed and another put at its name. On
// Windows the report then finds the other file by the module's name, and
// must see that it is not the running image; natively /proc/self/exe still
// is the running file (qemu, though, opens it by the program's name).
TEST(OnATerminal, AProgramFileReplacedWhileRunningGivesNoOtherProgramsLines) {
    const std::string directory = e2e::scratch_path("replaced");
    const std::string name = directory + (e2e::target().windows ? "/minibasic.exe" : "/minibasic");
    ASSERT_EQ(std::system(("rm -rf '" + directory + "' && mkdir -p '" + directory + "' && cp '" + e2e::target().product +
                           "' '" + name + "'").c_str()),
              0);
    Terminal terminal(e2e::started(name));
    EXPECT_EQ(screen_text(terminal.read_until("?")), "?");
    ASSERT_EQ(std::rename(name.c_str(), (name + ".old").c_str()), 0);
    ASSERT_EQ(std::system(("cp '" + e2e::target().table + "' '" + name + "'").c_str()), 0);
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

TEST(OverPipes, ReadsAreAtMost256BytesAndOutputIsOneWriteAtExit) {
    NATIVE_ONLY("strace sees Wine's calls, not the program's");
    const Scratch log("pipes.strace");
    e2e::Run request;
    request.argv = traced(log.path, "read,write");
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
    const std::vector<std::string> writes = writes_to_output(text);
    EXPECT_EQ(writes, (std::vector<std::string>{"??7\r\n\r\nREADY\r\n"}));
    EXPECT_GT(text.find("write(1,"), last_read);
}

}  // namespace
