// The input stream operations over arbitrary bytes delivered in arbitrary
// read sizes, failures among them, each operation against the model's input
// reader: the value read, the error left, the reads asked for, and what is
// left at hand and still to come.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "console/stream.h"
#include "tests/common/model.h"
#include "tests/common/scripted_platform.h"

namespace {

void require(bool condition, const char* what, int step) {
    if (!condition) {
        std::fprintf(stderr, "stream_fuzz: step %d: %s differs from the model\n", step, what);
        std::abort();
    }
}

// A failed read's code from one byte: never 0 (a failure must be one), and
// 0 stands for a code wider than the 16 bits an error number keeps.
std::uint32_t failure_code(std::uint8_t byte) { return byte != 0 ? byte : 0x1FFFFu; }

std::string left_at_hand(const console::InputStream& in) {
    return std::string(reinterpret_cast<const char*>(in.buffer + in.next), in.at_hand());
}

bool same_to_come(const std::deque<testing_support::scripted::Read>& reads, const std::deque<testing_support::Delivery>& deliveries) {
    if (reads.size() != deliveries.size()) return false;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].bytes != deliveries[i].bytes || reads[i].error != deliveries[i].failure) return false;
    }
    return true;
}

}  // namespace

// Layout: one byte of operations (a bit each: read or skip), then chunks,
// each a length byte followed by that many bytes; the length 255 is a failed
// read instead, its code from the byte after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    testing_support::scripted::reset();
    console::pending_error = console::no_error;
    console::open_standard_streams();
    std::deque<testing_support::Delivery> deliveries;
    const std::uint8_t operations = data[0];
    for (std::size_t at = 1; at < size;) {
        const std::uint8_t length = data[at++];
        if (length == 255) {
            const std::uint32_t code = failure_code(at < size ? data[at++] : 0);
            deliveries.push_back({"", code});
            continue;
        }
        const std::size_t take = length < size - at ? length : size - at;
        deliveries.push_back({std::string(reinterpret_cast<const char*>(data + at), take)});
        at += take;
    }
    for (const testing_support::Delivery& delivery : deliveries) testing_support::scripted::state().reads.push_back({delivery.bytes, delivery.failure});
    testing_support::InputModel model(deliveries);
    console::InputStream& in = console::standard_input;
    for (int step = 0; step < 16; ++step) {
        const bool was_pending = console::pending_error != 0;
        if ((operations >> (step % 8)) & 1) {
            std::int32_t destination = -1;
            console::read_number(in, destination);
            require(destination == model.read_number(), "the value read", step);
        } else {
            console::skip_line(in);
            model.skip_line();
        }
        require(console::pending_error == model.error, "the pending error", step);
        require(testing_support::scripted::state().read_calls == model.reads, "the number of reads", step);
        require(in.next <= in.fill && in.fill <= console::buffer_size, "the buffer's bounds", step);
        require(left_at_hand(in) == model.at_hand(), "what is at hand", step);
        require(same_to_come(testing_support::scripted::state().reads, model.to_come()), "what is still to come", step);
        if (was_pending) {
            // What the check after the operation does, one operation late.
            console::pending_error = console::no_error;
            model.error = 0;
        }
    }
    return 0;
}
