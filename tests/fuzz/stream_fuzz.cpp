// The input stream operations over arbitrary bytes delivered in arbitrary
// read sizes, failures among them, checking what holds for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/stream.h"
#include "tests/common/scripted_platform.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// Layout: one byte of operations (a bit each: read or skip), then chunks,
// each a length byte followed by that many bytes (255 means a failed read).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    scripted::reset();
    console::pending_error = 0;
    console::open_standard_streams();
    const std::uint8_t operations = data[0];
    for (std::size_t at = 1; at < size;) {
        const std::uint8_t length = data[at++];
        if (length == 255) {
            scripted::state().reads.push_back({"", static_cast<std::uint32_t>(at % 40)});
            continue;
        }
        const std::size_t take = length < size - at ? length : size - at;
        scripted::state().reads.push_back({std::string(reinterpret_cast<const char*>(data + at), take)});
        at += take;
    }
    console::Stream& in = console::standard_input;
    bool at_byte_26 = false;
    std::uint16_t byte_26_position = 0;
    for (int step = 0; step < 16; ++step) {
        const int reads_before = scripted::state().read_calls;
        const bool was_pending = console::pending_error != 0;
        const std::uint16_t position_before = in.position;
        std::int32_t destination = 12345;
        if ((operations >> (step % 8)) & 1) {
            console::read_number(in, destination);
            require(destination != 12345);
            if (console::pending_error == 106) require(destination == 0);
        } else {
            console::skip_line(in);
        }
        require(in.position <= in.fill && in.fill <= console::buffer_size);
        if (was_pending) {
            require(scripted::state().read_calls == reads_before && in.position == position_before);
            console::pending_error = 0;  // what the check after the operation does
        }
        if (at_byte_26) require(in.position == byte_26_position && in.buffer[in.position] == 26);
        if (in.position < in.fill && in.buffer[in.position] == 26) {
            at_byte_26 = true;
            byte_26_position = in.position;
        }
    }
    return 0;
}
