// Runs an executable as a user would: bytes on standard input from a file or
// a pipe, standard output into a file or a pipe, everything captured.
#pragma once

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// reset_socket: a socket whose peer has closed with data unread, so that a
// read fails with a reset connection; silent_nonblocking_pipe: a
// non-blocking pipe whose writer stays open and never writes; packets: a
// socket of sequenced packets, the request's packets sent, then its end;
// packet_pipe: the same through a pipe made in packet mode; stream_socket:
// the input through a socket of bytes, as through a pipe; descriptor: the request's own descriptor, which the run leaves open.
enum class Source { file, pipe, closed, directory, reset_socket, silent_nonblocking_pipe, packets, packet_pipe, stream_socket, descriptor };
// descriptor: the request's own output descriptor, left open too.
enum class Sink { file, pipe, closed, dev_full, gone_reader, descriptor };

struct Run {
    std::vector<std::string> argv;
    std::string input;
    Source source = Source::file;
    Sink sink = Sink::file;
    std::vector<std::string> environment;  // NAME=value, added to ours
    bool bare_environment = false;         // only the settings above
    // What the host hands the child: every signal at its default action and
    // none blocked, unless named here, and these resource limits.
    std::vector<int> blocked_signals;
    std::vector<int> ignored_signals;
    std::vector<int> pending_signals;  // blocked and sent before the exec, so left pending across it
    bool no_address_randomization = false;
    std::vector<std::string> packets;  // for Source::packets and packet_pipe
    int input_descriptor = -1;         // for Source::descriptor
    int output_descriptor = -1;        // for Sink::descriptor
    std::vector<std::pair<int, rlim_t>> limits;
    int timeout_seconds = 60;
    std::vector<std::string> temporary_files;  // removed once the run is over
};

struct Result {
    std::string output;
    std::string errors;
    int status = -1;  // exit status, -1 when the process did not exit
    int signal = 0;   // the signal that ended it, 0 for none
    bool timed_out = false;
};

Result run(const Run& request);

// TMPDIR (or /tmp), ending in a slash.
std::string temporary_directory();

// A new file there holding contents; its path.
std::string temporary_file(const std::string& contents);

// In a child about to exec: the signal state and limits that the request
// gives the host (the harness's own, SIGPIPE ignored, must not leak).
void set_host(const Run& request);

std::string describe(const Result& result);

}  // namespace e2e
