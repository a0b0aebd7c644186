// An independent statement of what a run must produce when both ends are
// files: the whole input at hand, the interpreter's rules written out
// plainly. Random tables and inputs are compared against it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// What one read of standard input delivers: bytes (none: end of input), or
// a failure with the platform's code.
struct Delivery {
    std::string bytes;
    std::uint32_t failure = 0;
};

// The reading of whole numbers and the skipping of lines, stated over the
// reads as they come rather than over a buffer: what each operation leaves,
// and how many reads it asks for. After the last delivery every read is end
// of input.
class InputModel {
public:
    explicit InputModel(std::deque<Delivery> deliveries) : deliveries_(std::move(deliveries)) {}
    // A file holding bytes: its reads deliver them 256 at a time.
    static InputModel of_file(const std::string& bytes);

    std::int32_t read_number();  // the destination's value; error() may be set
    void skip_line();

    std::uint16_t error = 0;  // as the console leaves it pending
    int reads = 0;            // reads asked for so far
    const std::string& at_hand() const { return at_hand_; }
    const std::deque<Delivery>& to_come() const { return deliveries_; }

private:
    bool byte_ready();
    char take();

    std::deque<Delivery> deliveries_;
    std::string at_hand_;     // delivered, not yet taken
    bool line_ended_by_cr_ = false;  // a CR that was the last byte at hand ended a line
};

using ProgramLine = std::array<std::string, 6>;

struct Outcome {
    std::string output;  // a pattern for matches()
    int status = 0;
};

// The value of a number's text, or nullopt when it is none.
std::optional<std::int32_t> model_number_value(std::string text);

Outcome model_run(const std::vector<ProgramLine>& table, const std::string& input);

std::string table_text(const std::vector<ProgramLine>& table);

}  // namespace testing_support
