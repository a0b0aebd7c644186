// Runs an executable as a user would: bytes on standard input from a file or
// a pipe, standard output into a file or a pipe, everything captured.
#pragma once

#include <string>
#include <vector>

namespace e2e {

enum class Source { file, pipe, closed, directory };
enum class Sink { file, pipe, closed, dev_full, gone_reader };

struct Run {
    std::vector<std::string> argv;
    std::string input;
    Source source = Source::file;
    Sink sink = Sink::file;
    std::vector<std::string> environment;  // NAME=value, added to ours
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

std::string describe(const Result& result);

}  // namespace e2e
