// The product on a pseudo-terminal as a user meets it, and strace's log of
// what it does: what the end-to-end tests of terminals, pipes and signals
// share.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/process.h"
#include "tests/e2e/target.h"

namespace e2e {

// What the screen shows: Wine's console adds escape sequences (cursor on and
// off) and echoes what is typed; only the text stays.
inline std::string screen_text(const std::string& shown) {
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
    // No event tells that a process went to sleep: /proc is asked every
    // millisecond.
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

    // Waits up to ten seconds for the program to end: its process descriptor
    // turns readable when it has.
    bool reap(int& status) {
        const int process = pidfd_open(child_, 0);
        if (process >= 0) {
            pollfd entry{process, POLLIN, 0};
            poll(&entry, 1, 10000);
            close(process);
        }
        if (waitpid(child_, &status, WNOHANG) != child_) return false;
        exited_ = true;
        return true;
    }

    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
};

// A file of the test's, gone when the test is, however it ends.
struct Scratch {
    explicit Scratch(const std::string& name) : path(e2e::scratch_path(name)) {}
    ~Scratch() { std::remove(path.c_str()); }
    const std::string path;
};

// strace's words that run the product with its calls logged.
inline std::vector<std::string> traced(const std::string& log, const std::string& calls) {
    std::vector<std::string> words = {"strace", "-o", log, "-e", "trace=" + calls, "-e", "signal=none", "-xx", "-s", "4096"};
    for (const std::string& word : e2e::started(e2e::target().product)) words.push_back(word);
    return words;
}

// The log's text; the log is gone afterwards.
inline std::string log_text(const std::string& path) {
    std::ifstream log(path);
    std::stringstream text;
    text << log.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// The data of every write to standard output, decoded from strace's \xNN.
inline std::vector<std::string> writes_to_output(const std::string& log) {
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

// The product on a terminal under strace, which logs its writes; what it
// wrote, one string a write, once the run is over. The log goes after the
// program has.
struct TracedTerminal {
    explicit TracedTerminal(const std::string& name) : log(name + ".strace"), terminal(traced(log.path, "write")) {}
    std::vector<std::string> writes() { return writes_to_output(log_text(log.path)); }

    const Scratch log;
    Terminal terminal;
};

// How many calls of that name (on that path alone, where one is given) a
// program makes before its own first one, the fault mapping's: the dynamic
// loader's reads and opens of the shared libraries (none in a static
// program). Asked of strace once a program, call and path.
inline int calls_before_the_program(const std::string& program, const std::string& call, const std::string& path) {
    static std::map<std::string, int> known;
    const std::string key = program + " " + call + " " + path;
    if (const auto found = known.find(key); found != known.end()) return found->second;
    const Scratch log("before-the-program.strace");
    e2e::Run request;
    request.argv = {"strace", "-qq", "-o", log.path, "-e", "trace=" + call + ",rt_sigaction"};
    if (!path.empty()) request.argv.insert(request.argv.end(), {"-P", path});
    request.argv.push_back(program);
    e2e::run(request);
    std::istringstream lines(log_text(log.path));
    int count = 0;
    for (std::string line; std::getline(lines, line) && line.rfind("rt_sigaction(", 0) != 0;) {
        count += line.rfind(call + "(", 0) == 0;
    }
    return known[key] = count;
}

// strace's words of when an injection is made ("when=FIRST[..LAST|+[STEP]]"),
// each count moved past the calls made before the program's.
inline std::string counted_from_the_program(const std::string& injection, int before) {
    static const std::regex when("when=([0-9]+)(\\.\\.([0-9]+))?");
    std::smatch match;
    if (before == 0 || !std::regex_search(injection, match, when)) return injection;
    std::string moved = "when=" + std::to_string(std::stoi(match[1]) + before);
    if (match[3].matched) moved += ".." + std::to_string(std::stoi(match[3]) + before);
    return match.prefix().str() + moved + match.suffix().str();
}

// The run under strace, which injects into the program's calls what each
// injection says (strace's words after "inject=": "CALL:WHAT[:when=...]"),
// into the calls on that path alone where a path is given. Calls are
// counted from the program's own first: the dynamic loader's come before.
inline e2e::Run with_injections(e2e::Run request, const std::vector<std::string>& injections,
                                const std::string& path = "") {
    std::vector<std::string> words = {"strace", "-qq", "-o", "/dev/null"};
    if (!path.empty()) words.insert(words.end(), {"-P", path});
    std::string calls;
    for (const std::string& injection : injections) {
        calls += (calls.empty() ? "" : ",") + injection.substr(0, injection.find(':'));
    }
    words.insert(words.end(), {"-e", "trace=" + calls});
    for (const std::string& injection : injections) {
        const std::string call = injection.substr(0, injection.find(':'));
        const int before = e2e::target().static_executable ? 0 : calls_before_the_program(request.argv.back(), call, path);
        words.insert(words.end(), {"-e", "inject=" + counted_from_the_program(injection, before)});
    }
    request.argv.insert(request.argv.begin(), words.begin(), words.end());
    return request;
}

// The program over pipes under strace, which injects into its calls of that
// name what injection says (strace's words after "inject=call:"): into the
// first, or into those that when names in strace's words ("1+": every one).
inline e2e::Run injected_run(const std::string& input, const std::string& call, const std::string& injection,
                             const std::string& when = "1") {
    return with_injections(e2e::program_run("", input, e2e::Source::pipe, e2e::Sink::pipe),
                           {call + ":" + injection + ":when=" + when});
}

}  // namespace e2e

#define NATIVE_ONLY(why) \
    if (e2e::target().windows) GTEST_SKIP() << why

// An injection reaches the program's own calls only where nothing runs
// between them and strace.
#define INJECTIONS_ONLY()                                                                             \
    if (e2e::target().windows) GTEST_SKIP() << "strace would inject into Wine's own calls";           \
    if (e2e::target().emulated) GTEST_SKIP() << "strace would inject into qemu's own calls";          \
    if (e2e::target().sanitized) GTEST_SKIP() << "the sanitizers' run-time makes calls of its own"
