// Buffered byte streams over the standard handles, and the console
// operations on them. An operation never stops the program: a failure is
// left in pending_error for the caller's check.
//
// The output operations (write_text, write_line_end, write_out_pending) also
// run inside a fault's handling, as the report and the final write-out:
// they allocate nothing, take no lock and use no stdio, over fixed buffers.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/error_numbers.h"
#include "platform/platform.h"

namespace console {

inline constexpr std::uint32_t buffer_size = 256;
inline constexpr std::uint32_t max_text_length = 255;
inline constexpr unsigned char end_of_input_byte = 26;

// An input stream: what the last read brought, and how far it is taken.
struct InputStream {
    platform::Handle handle;
    std::uint16_t next;   // the next byte to take
    std::uint16_t fill;   // the bytes the last read brought
    bool after_cr;        // the last line ended with a CR at the end of a read
    unsigned char buffer[buffer_size];

    // The bytes read and not yet taken.
    std::uint16_t at_hand() const { return static_cast<std::uint16_t>(fill - next); }
};

// An output stream: the bytes waiting to be written.
struct OutputStream {
    platform::Handle handle;
    std::uint16_t waiting;
    bool write_through;   // a character device: written at each line end
    unsigned char buffer[buffer_size];
};

extern InputStream standard_input;
extern OutputStream standard_output;
// The report's own stream on standard output's handle: what the program
// left unwritten in standard_output is written out after the report, as
// the exit sequence's final write-out, never mixed into it.
extern OutputStream report_output;

// The pending-error protocol, the one place it is stated:
// - A console operation that fails leaves its error number here (0: none);
//   it never stops the program itself.
// - While a number is pending, every operation returns at once without
//   effect (a read still sets its destination to 0), and so does
//   write_out_pending; make_visible still writes out a write-through stream.
// - The check made straight after each operation (check_console_operation,
//   termination.h) takes the number, sets it back to 0, so that the report
//   can be written, and stops with that run-time error.
// - A number that a failed write-out leaves at the end of a normal run
//   becomes the exit status: lost output never passes for success.
extern RuntimeError pending_error;

// Takes the standard handles, once at start; output to a character device
// is written through.
void open_standard_streams();

// The console operations return the pending error, so that an operation
// and its check can be written as one call (see the protocol above).
//
// A character; a text, cut to 255 bytes; a number in decimal.
RuntimeError write_char(OutputStream& stream, char c);
RuntimeError write_text(OutputStream& stream, std::string_view text);
RuntimeError write_number(OutputStream& stream, std::int32_t value);
// CR LF; on a write-through stream everything waiting goes out with it.
RuntimeError write_line_end(OutputStream& stream);
// Three ways out of an output buffer, each with its rule; all three send the
// waiting bytes in one write_waiting_bytes (stream.cpp), whose bytes are
// gone whether or not the write succeeds:
// - make_visible: only on a write-through stream (a character device), so
//   that a prompt shows before the read; runs even while an error is
//   pending.
// - write_line_end: on a write-through stream, after the line end.
// - write_out_pending: on any stream, at exit; not while an error is pending.
RuntimeError make_visible(OutputStream& stream);
// Passes blanks, takes one word of at most 255 bytes and converts it:
// 0 at the end of input or a byte 26, error 106 for a word that is no
// number. destination is 0 unless a number was read.
RuntimeError read_number(InputStream& stream, std::int32_t& destination);
// Passes the rest of the line, its end included (LF, CR LF, or a CR).
RuntimeError skip_line(InputStream& stream);

// Everything waiting, in one write, on any stream: the exit sequence's
// final write-out. Does nothing while an error is pending.
void write_out_pending(OutputStream& stream);

}  // namespace console
