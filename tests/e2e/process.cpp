/*
 * Runs a program as a child process under conditions a request describes, and returns how it ended
 * and what it wrote. The descriptors are made before the fork: the child turns its ends into 0, 1
 * and 2, sets its signals and limits and executes the program, while the parent closes its copies
 * of those ends and feeds and drains the rest until the child has ended or the deadline passes.
 * Only then are files read back and deleted. A source or sink that cannot be opened aborts the
 * caller, but a child that fails to set its limits or to execute shows up as exit status 126 or
 * 127.
 */
#include "tests/e2e/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/personality.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace e2e {

// An empty TMPDIR counts as unset, so back() always has a character to look at. The result ends in
// a slash either way: "/var/tmp" becomes "/var/tmp/", and "/tmp/" stays as it is.
std::string temporary_directory() {
    const char* directory = std::getenv("TMPDIR");
    const std::string path = directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
    return path.back() == '/' ? path : path + "/";
}

// The caller owns the file and must unlink it. mkstemp writes the final name over the X's in path,
// which is why path is not const.
std::string temporary_file(const std::string& contents) {
    std::string path = temporary_directory() + "minibasic-e2e-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

namespace {

// A file that cannot be opened reads as empty, so callers cannot tell the two apart.
std::string file_contents(const std::string& path) {
    std::string contents;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char chunk[65536];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0) contents.append(chunk, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    return contents;
}

// Seconds on the monotonic clock, so that setting the system's time does not move a deadline. Only
// differences mean anything.
double now() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// In the child: put fd in place as target, or close target for -1.
void place(int fd, int target) {
    if (fd < 0) {
        ::close(target);
    } else if (fd != target) {
        ::dup2(fd, target);
        ::close(fd);
    }
}

}  // namespace

// Called in the child just before exec, which keeps ignored signals, the blocked mask and pending
// signals. Everything is therefore first put back to its default, including the SIGPIPE that run
// ignores in the parent.
void set_host(const Run& request) {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : request.blocked_signals) {
        // A 0 in the list stands for every signal.
        if (signal == 0) {
            sigfillset(&blocked);
        } else {
            sigaddset(&blocked, signal);
        }
    }
    // Pending signals must be blocked before they are raised: raise then leaves them waiting for
    // the program instead of ending the child here.
    for (const int signal : request.pending_signals) sigaddset(&blocked, signal);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (const int signal : request.pending_signals) ::raise(signal);
    // Ignoring a signal discards a pending one, so a signal in both lists reaches the program
    // ignored and not pending.
    for (const int signal : request.ignored_signals) std::signal(signal, SIG_IGN);
    // The address layout is chosen at exec, so this affects the program and not the running child.
    if (request.no_address_randomization && ::personality(ADDR_NO_RANDOMIZE) < 0) ::_exit(126);
    for (const auto& [resource, value] : request.limits) {
        const rlimit limit{value, value};
        if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
}

namespace {

// The parent's ends of what the child reads and writes.
struct Ends {
    // An empty path or a -1 means unused. In the pipes, 0 is the reading end and 1 the writing
    // end; in socket_ends, 1 is always the child's end and 0 its peer.
    std::string input_path, output_path;
    int input_pipe[2] = {-1, -1}, output_pipe[2] = {-1, -1}, error_pipe[2] = {-1, -1};
    int socket_ends[2] = {-1, -1};
};

// A pair of sockets, or a pipe in packet mode, with the packets in it and
// the writer's end closed.
void fill_with_packets(const Run& request, Ends& ends) {
    // All packets are queued before the fork, when nobody reads yet, so together they must fit in
    // the buffer. With the writer closed, the child meets end of input after the last one.
    if (request.source == Source::packets) {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.socket_ends) != 0) std::abort();
        for (const std::string& packet : request.packets) {
            if (::send(ends.socket_ends[0], packet.data(), packet.size(), 0) != static_cast<ssize_t>(packet.size())) std::abort();
        }
    } else {
        // Every write is a packet; none of these is near the pipe's capacity.
        if (::pipe2(ends.socket_ends, O_CLOEXEC | O_DIRECT) != 0) std::abort();
        // pipe2 puts the reading end first; swapped, the child's end is number 1, as with the
        // sockets.
        std::swap(ends.socket_ends[0], ends.socket_ends[1]);
        for (const std::string& packet : request.packets) {
            if (::write(ends.socket_ends[0], packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) std::abort();
        }
    }
    ::close(ends.socket_ends[0]);
}

// Close-on-exec matters for the writing end: a program that inherited the writer of its own input
// pipe would never see end of input.
void open_source(const Run& request, Ends& ends) {
    switch (request.source) {
    case Source::file: ends.input_path = temporary_file(request.input); break;
    case Source::pipe:
        if (::pipe2(ends.input_pipe, O_CLOEXEC) != 0) std::abort();
        break;
    case Source::silent_nonblocking_pipe:
        // The flag belongs to the open pipe and is shared by the child's duplicate, so a read
        // there fails with EAGAIN while the parent keeps the writer open.
        if (::pipe2(ends.input_pipe, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
        break;
    case Source::stream_socket:
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.input_pipe) != 0) std::abort();
        break;
    case Source::reset_socket:
        // Data left unread at the peer that closes makes the survivor's reads fail.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.socket_ends) != 0) std::abort();
        if (::write(ends.socket_ends[1], "x", 1) != 1) std::abort();
        ::close(ends.socket_ends[0]);
        break;
    case Source::packets: case Source::packet_pipe: fill_with_packets(request, ends); break;
    case Source::directory: case Source::descriptor: case Source::closed: break;
    }
}

void open_sink(const Run& request, Ends& ends) {
    if (request.sink == Sink::file) ends.output_path = temporary_file("");
    if ((request.sink == Sink::pipe || request.sink == Sink::gone_reader) && ::pipe2(ends.output_pipe, O_CLOEXEC) != 0) std::abort();
    if (::pipe2(ends.error_pipe, O_CLOEXEC) != 0) std::abort();
    if (request.sink == Sink::gone_reader) {
        ::close(ends.output_pipe[0]);
        // The -1 keeps the closed end out of the parent's polling.
        ends.output_pipe[0] = -1;
    }
}

// In the child: its standard input and output as the request has them.
int child_input(const Run& request, const Ends& ends) {
    switch (request.source) {
    case Source::file: return ::open(ends.input_path.c_str(), O_RDONLY);
    case Source::pipe: case Source::silent_nonblocking_pipe: case Source::stream_socket: return ::dup(ends.input_pipe[0]);
    case Source::reset_socket: case Source::packets: case Source::packet_pipe: return ::dup(ends.socket_ends[1]);
    case Source::directory: return ::open("/", O_RDONLY | O_DIRECTORY);
    case Source::descriptor: return ::dup(request.input_descriptor);
    case Source::closed: break;
    }
    return -1;
}

int child_output(const Run& request, const Ends& ends) {
    switch (request.sink) {
    case Sink::file: return ::open(ends.output_path.c_str(), O_WRONLY);
    case Sink::pipe: case Sink::gone_reader: return ::dup(ends.output_pipe[1]);
    case Sink::dev_full: return ::open("/dev/full", O_WRONLY);
    case Sink::descriptor: return ::dup(request.output_descriptor);
    case Sink::closed: break;
    }
    return -1;
}

// Does not return, even on failure: _exit leaves the copied parent's exit handlers and unflushed
// buffers alone.
[[noreturn]] void become_program(const Run& request, const Ends& ends) {
    const int in = child_input(request, ends), out = child_output(request, ends);
    const int err = ::dup(ends.error_pipe[1]);
    // Move everything clear of 0..2 first, then into place.
    const int high_in = in >= 0 ? ::fcntl(in, F_DUPFD, 10) : -1;
    const int high_out = out >= 0 ? ::fcntl(out, F_DUPFD, 10) : -1;
    const int high_err = ::fcntl(err, F_DUPFD, 10);
    place(high_in, 0);
    place(high_out, 1);
    place(high_err, 2);
    if (request.bare_environment) ::clearenv();
    // putenv keeps the pointer rather than a copy; the request outlives it up to the exec. Coming
    // after clearenv, these settings are the whole of a bare environment.
    for (const std::string& setting : request.environment) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : request.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // Last, because the limits would hit the setup too: with at most 10 descriptors allowed,
    // F_DUPFD from 10 upwards would fail.
    set_host(request);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// The parent's side of the child's pipes while it runs.
struct Traffic {
    // A -1 marks an end that is closed or was never there. silent_writer is held open but never
    // written, so the child sees neither data nor end of input.
    int to_child = -1, silent_writer = -1, from_child = -1, errors_from_child = -1;
    std::size_t written = 0;
};

// One ready descriptor served: input written on, output or errors taken.
void serve(const Run& request, int fd, Traffic& traffic, Result& result) {
    if (fd == traffic.to_child) {
        const ssize_t n = ::write(traffic.to_child, request.input.data() + traffic.written,
                                  std::min<std::size_t>(request.input.size() - traffic.written, 65536));
        if (n > 0) traffic.written += static_cast<std::size_t>(n);
        // Closing tells the child its input is over. An input of 100000 bytes goes as 65536, then
        // 34464 if each write is taken whole, and then the close. A failed write, as when the
        // reader is gone, gives up the remainder.
        if (n <= 0 || traffic.written == request.input.size()) {
            ::close(traffic.to_child);
            traffic.to_child = -1;
        }
        return;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    std::string& sink = fd == traffic.from_child ? result.output : result.errors;
    if (n > 0) {
        sink.append(chunk, static_cast<std::size_t>(n));
    } else {
        ::close(fd);
        (fd == traffic.from_child ? traffic.from_child : traffic.errors_from_child) = -1;
    }
}

// Feeds the child its input and collects what it writes until it has
// ended and its pipes are drained, or the deadline passes. A child may
// leave helpers behind that hold our pipes open (Wine's services do), so
// the end of the child, not of its pipes, ends the run.
bool exchange(const Run& request, pid_t child, Traffic& traffic, Result& result, int& status) {
    // Returns whether the child has been reaped; only then is status filled in, and otherwise the
    // caller must still wait for it.
    bool exited = false;
    const double deadline = now() + request.timeout_seconds;
    for (;;) {
        // Checked before the poll, so whatever the child wrote before ending is already in its
        // pipes when a later poll finds nothing. A reaped child must not be waited for again.
        if (!exited) exited = ::waitpid(child, &status, WNOHANG) == child;
        pollfd fds[3];
        int count = 0;
        if (traffic.to_child >= 0 && !exited) fds[count++] = {traffic.to_child, POLLOUT, 0};
        if (traffic.from_child >= 0) fds[count++] = {traffic.from_child, POLLIN, 0};
        if (traffic.errors_from_child >= 0) fds[count++] = {traffic.errors_from_child, POLLIN, 0};
        if (count == 0 && exited) return true;
        if (now() > deadline) {
            result.timed_out = true;
            ::kill(child, SIGKILL);
            return exited;
        }
        // While the child runs, 20 ms bounds how late its end is noticed, even with no descriptor
        // left to watch. Afterwards only what is already there is taken.
        const int ready = ::poll(fds, static_cast<nfds_t>(count), exited ? 0 : 20);
        if (ready <= 0) {
            if (exited) return true;  // drained
            continue;
        }
        for (int i = 0; i < count; ++i) {
            // A hang-up counts as ready too: the read then returns 0 and serve closes the
            // descriptor, which would otherwise wake every poll.
            if (fds[i].revents != 0) serve(request, fds[i].fd, traffic, result);
        }
    }
}

void close_open(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

Result run(const Run& request) {
    // Holds for the whole calling process from here on. A write to a child that has closed its
    // input then fails in serve instead of ending the caller.
    std::signal(SIGPIPE, SIG_IGN);
    Result result;
    Ends ends;
    open_source(request, ends);
    open_sink(request, ends);
    const pid_t child = ::fork();
    if (child == 0) become_program(request, ends);
    // The parent must drop the child's ends: while it held a writing end itself, reading the
    // output would never reach its end.
    close_open(ends.input_pipe[0]);
    close_open(ends.socket_ends[1]);
    close_open(ends.output_pipe[1]);
    ::close(ends.error_pipe[1]);

    Traffic traffic{ends.input_pipe[1], -1, ends.output_pipe[0], ends.error_pipe[0]};
    // With to_child now -1, the silent pipe is neither fed nor closed for having no input.
    if (request.source == Source::silent_nonblocking_pipe) std::swap(traffic.silent_writer, traffic.to_child);
    if (traffic.to_child >= 0 && request.input.empty()) {
        ::close(traffic.to_child);
        traffic.to_child = -1;
    }
    int status = 0;
    const bool exited = exchange(request, child, traffic, result, status);
    for (const int fd : {traffic.to_child, traffic.silent_writer, traffic.from_child, traffic.errors_from_child}) {
        close_open(fd);
    }
    // After a timeout the killed child still has to be reaped, or it would remain a zombie.
    if (!exited) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // After a timeout neither field is set, so the SIGKILL sent by exchange is not reported as the
    // program's own end.
    if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (!result.timed_out && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (!ends.output_path.empty()) {
        result.output = file_contents(ends.output_path);
        ::unlink(ends.output_path.c_str());
    }
    if (!ends.input_path.empty()) ::unlink(ends.input_path.c_str());
    // The request's own files go as well, so a request that names some serves for one run only.
    for (const std::string& path : request.temporary_files) ::unlink(path.c_str());
    return result;
}

// For failure messages: status 216 with nothing else gives "status 216". The program's output is
// not included.
std::string describe(const Result& result) {
    std::string text = "status " + std::to_string(result.status);
    if (result.signal != 0) text += ", signal " + std::to_string(result.signal);
    if (result.timed_out) text += ", timed out";
    if (!result.errors.empty()) text += ", standard error: " + result.errors;
    return text;
}

}  // namespace e2e
