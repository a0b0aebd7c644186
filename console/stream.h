// Buffered byte streams over the standard handles, and the console
// operations on them. An operation never stops the program: a failure is
// left in pending_error for the caller's check.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace console {

inline constexpr std::uint32_t buffer_size = 256;
inline constexpr std::uint32_t max_text_length = 255;
inline constexpr unsigned char end_of_input_byte = 26;

struct Stream {
    platform::Handle handle;
    bool write_through;  // output only; input streams never write
    bool after_cr;       // input only: the last line ended with a CR at the end of a read
    std::uint16_t position;  // input: next byte to take; output: bytes waiting
    std::uint16_t fill;      // input only: valid bytes in buffer
    unsigned char buffer[buffer_size];
};

extern Stream standard_input;
extern Stream standard_output;
extern Stream report_output;

// 0 for none; shared by all streams.
extern std::uint16_t pending_error;

void open_standard_streams();
void open_stream(Stream& stream, platform::Handle handle, bool is_output);

// The console operations return the pending error, so that an operation
// and its check can be written as one call.
std::uint16_t write_char(Stream& stream, char c);
std::uint16_t write_text(Stream& stream, std::string_view text);
std::uint16_t write_number(Stream& stream, std::int32_t value);
std::uint16_t write_line_end(Stream& stream);
std::uint16_t make_visible(Stream& stream);
std::uint16_t read_number(Stream& stream, std::int32_t& destination);
std::uint16_t skip_line(Stream& stream);

void write_out(Stream& stream);

}  // namespace console
