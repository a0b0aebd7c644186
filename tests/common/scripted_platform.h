// A platform layer whose reads and writes are scripted by the test, in place
// of the real one: reads deliver the chunks given, writes are recorded one
// call at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testing_support::scripted {

struct Read {
    std::string bytes;
    std::uint32_t error = 0;  // a failed read with this code when not 0
};

struct Write {
    bool fail = false;
    std::uint32_t short_by = 0;
};

struct State {
    std::deque<Read> reads;       // once empty, every read is end of input
    int read_calls = 0;
    std::vector<std::string> writes;
    std::deque<Write> write_outcomes;  // once empty, writes succeed
    bool output_is_character_device = false;
    bool output_is_console = false;
    std::uint32_t code_page = 0;
    // The program file that module_file_for_address names, read for real.
    std::string module_path;
    int module_lookups = 0;  // calls of module_file_for_address
    std::uintptr_t image_start = 0;
    std::string headers;  // the image's headers "in memory"
    std::uintptr_t load_bias = 0;  // how far every image was moved: file_address subtracts it
    // Called first in every write, as a fault there would be; and in place
    // of the end of the process, which otherwise aborts.
    std::function<void()> before_write;
    std::function<void(std::uint32_t status)> at_exit;
    std::uint32_t last_error = 0;  // the code of the last failure scripted
};

State& state();
void reset();

}  // namespace testing_support::scripted
