// What a shell command prints on standard output, for tests that ask the
// binutils about the program files.
#pragma once

#include <cstdio>
#include <string>

namespace testing_support {

inline std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t count;
        while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, count);
        pclose(pipe);
    }
    return output;
}

}  // namespace testing_support
