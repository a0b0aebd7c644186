// An independent statement of what a run must produce when both ends are
// files: the whole input at hand, the interpreter's rules written out
// plainly. Random tables and inputs are compared against it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using ProgramLine = std::array<std::string, 6>;

struct Outcome {
    std::string output;  // a pattern for matches()
    int status = 0;
};

// The value of a number's text, or nullopt when it is none.
std::optional<std::int32_t> model_number_value(std::string text);

Outcome model_run(const std::vector<ProgramLine>& table, const std::string& input);

std::string table_text(const std::vector<ProgramLine>& table);

}  // namespace e2e
