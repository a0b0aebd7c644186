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

std::string temporary_directory() {
    const char* directory = std::getenv("TMPDIR");
    const std::string path = directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
    return path.back() == '/' ? path : path + "/";
}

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

std::string file_contents(const std::string& path) {
    std::string contents;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char chunk[65536];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0) contents.append(chunk, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    return contents;
}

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

void set_host(const Run& request) {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : request.blocked_signals) {
        if (signal == 0) {
            sigfillset(&blocked);
        } else {
            sigaddset(&blocked, signal);
        }
    }
    for (const int signal : request.pending_signals) sigaddset(&blocked, signal);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (const int signal : request.pending_signals) ::raise(signal);
    for (const int signal : request.ignored_signals) std::signal(signal, SIG_IGN);
    if (request.no_address_randomization && ::personality(ADDR_NO_RANDOMIZE) < 0) ::_exit(126);
    for (const auto& [resource, value] : request.limits) {
        const rlimit limit{value, value};
        if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
}

Result run(const Run& request) {
    std::signal(SIGPIPE, SIG_IGN);
    Result result;
    std::string input_path, output_path;
    int input_pipe[2] = {-1, -1}, output_pipe[2] = {-1, -1}, error_pipe[2] = {-1, -1};
    int socket_ends[2] = {-1, -1};
    if (request.source == Source::file) input_path = temporary_file(request.input);
    if (request.source == Source::pipe && ::pipe2(input_pipe, O_CLOEXEC) != 0) std::abort();
    if (request.source == Source::silent_nonblocking_pipe && ::pipe2(input_pipe, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    if (request.source == Source::stream_socket && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_pipe) != 0) {
        std::abort();
    }
    if (request.source == Source::reset_socket) {
        // Data left unread at the peer that closes makes the survivor's reads fail.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_ends) != 0) std::abort();
        if (::write(socket_ends[1], "x", 1) != 1) std::abort();
        ::close(socket_ends[0]);
    }
    if (request.source == Source::packets) {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socket_ends) != 0) std::abort();
        for (const std::string& packet : request.packets) {
            if (::send(socket_ends[0], packet.data(), packet.size(), 0) != static_cast<ssize_t>(packet.size())) std::abort();
        }
        ::close(socket_ends[0]);
    }
    if (request.source == Source::packet_pipe) {
        // Every write is a packet; none of these is near the pipe's capacity.
        if (::pipe2(socket_ends, O_CLOEXEC | O_DIRECT) != 0) std::abort();
        std::swap(socket_ends[0], socket_ends[1]);
        for (const std::string& packet : request.packets) {
            if (::write(socket_ends[0], packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) std::abort();
        }
        ::close(socket_ends[0]);
    }
    if (request.sink == Sink::file) output_path = temporary_file("");
    if ((request.sink == Sink::pipe || request.sink == Sink::gone_reader) && ::pipe2(output_pipe, O_CLOEXEC) != 0) std::abort();
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) std::abort();
    if (request.sink == Sink::gone_reader) {
        ::close(output_pipe[0]);
        output_pipe[0] = -1;
    }

    const pid_t child = ::fork();
    if (child == 0) {
        int in = -1, out = -1;
        switch (request.source) {
        case Source::file: in = ::open(input_path.c_str(), O_RDONLY); break;
        case Source::pipe: case Source::silent_nonblocking_pipe: case Source::stream_socket: in = ::dup(input_pipe[0]); break;
        case Source::reset_socket: case Source::packets: case Source::packet_pipe: in = ::dup(socket_ends[1]); break;
        case Source::directory: in = ::open("/", O_RDONLY | O_DIRECTORY); break;
        case Source::descriptor: in = ::dup(request.input_descriptor); break;
        case Source::closed: break;
        }
        switch (request.sink) {
        case Sink::file: out = ::open(output_path.c_str(), O_WRONLY); break;
        case Sink::pipe: case Sink::gone_reader: out = ::dup(output_pipe[1]); break;
        case Sink::dev_full: out = ::open("/dev/full", O_WRONLY); break;
        case Sink::descriptor: out = ::dup(request.output_descriptor); break;
        case Sink::closed: break;
        }
        const int err = ::dup(error_pipe[1]);
        // Move everything clear of 0..2 first, then into place.
        const int high_in = in >= 0 ? ::fcntl(in, F_DUPFD, 10) : -1;
        const int high_out = out >= 0 ? ::fcntl(out, F_DUPFD, 10) : -1;
        const int high_err = ::fcntl(err, F_DUPFD, 10);
        place(high_in, 0);
        place(high_out, 1);
        place(high_err, 2);
        if (request.bare_environment) ::clearenv();
        for (const std::string& setting : request.environment) ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv;
        for (const std::string& word : request.argv) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        set_host(request);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (input_pipe[0] >= 0) ::close(input_pipe[0]);
    if (socket_ends[1] >= 0) ::close(socket_ends[1]);
    if (output_pipe[1] >= 0) ::close(output_pipe[1]);
    ::close(error_pipe[1]);

    std::size_t written = 0;
    int to_child = input_pipe[1];
    int silent_writer = -1;
    if (request.source == Source::silent_nonblocking_pipe) std::swap(silent_writer, to_child);
    if (to_child >= 0 && request.input.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    int from_child = output_pipe[0], errors_from_child = error_pipe[0];
    // A child may leave helpers behind that hold our pipes open (Wine's
    // services do), so the end of the child, not of its pipes, ends the run.
    int status = 0;
    bool exited = false;
    const double deadline = now() + request.timeout_seconds;
    for (;;) {
        if (!exited) exited = ::waitpid(child, &status, WNOHANG) == child;
        pollfd fds[3];
        int count = 0;
        if (to_child >= 0 && !exited) fds[count++] = {to_child, POLLOUT, 0};
        if (from_child >= 0) fds[count++] = {from_child, POLLIN, 0};
        if (errors_from_child >= 0) fds[count++] = {errors_from_child, POLLIN, 0};
        if (count == 0 && exited) break;
        if (now() > deadline) {
            result.timed_out = true;
            ::kill(child, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, static_cast<nfds_t>(count), exited ? 0 : 20);
        if (ready <= 0) {
            if (exited) break;  // drained
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == to_child) {
                const ssize_t n = ::write(to_child, request.input.data() + written,
                                          std::min<std::size_t>(request.input.size() - written, 65536));
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n <= 0 || written == request.input.size()) {
                    ::close(to_child);
                    to_child = -1;
                }
                continue;
            }
            char chunk[65536];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            std::string& sink = fds[i].fd == from_child ? result.output : result.errors;
            if (n > 0) {
                sink.append(chunk, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                (fds[i].fd == from_child ? from_child : errors_from_child) = -1;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    if (silent_writer >= 0) ::close(silent_writer);
    if (from_child >= 0) ::close(from_child);
    if (errors_from_child >= 0) ::close(errors_from_child);
    if (!exited) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (!result.timed_out && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (!output_path.empty()) {
        result.output = file_contents(output_path);
        ::unlink(output_path.c_str());
    }
    if (!input_path.empty()) ::unlink(input_path.c_str());
    for (const std::string& path : request.temporary_files) ::unlink(path.c_str());
    return result;
}

std::string describe(const Result& result) {
    std::string text = "status " + std::to_string(result.status);
    if (result.signal != 0) text += ", signal " + std::to_string(result.signal);
    if (result.timed_out) text += ", timed out";
    if (!result.errors.empty()) text += ", standard error: " + result.errors;
    return text;
}

}  // namespace e2e
