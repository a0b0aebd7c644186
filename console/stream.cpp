#include "console/stream.h"

#include <cstring>

#include "console/text/decimal.h"
#include "console/error_numbers.h"
#include "number_syntax.h"

namespace console {

namespace {

constexpr InputStream closed_input{platform::invalid_handle, 0, 0, false, {}};
constexpr OutputStream closed_output{platform::invalid_handle, 0, false, {}};

}  // namespace

InputStream standard_input = closed_input;
OutputStream standard_output = closed_output;
OutputStream report_output = closed_output;

RuntimeError pending_error = no_error;

namespace {

constexpr char line_end[] = {'\r', '\n'};

bool is_blank(unsigned char c) { return c <= ' '; }

bool exhausted(const InputStream& stream) { return stream.next >= stream.fill; }

// Passes over blanks that are not byte 26, eight at a time while a whole
// word of them lies ahead; a long run of blanks must cost no more than
// reading it.
const unsigned char* skip_blanks(const unsigned char* next, const unsigned char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    while (end - next >= 8) {
        std::uint64_t word;
        std::memcpy(&word, next, sizeof word);
        // A byte's high bit in above_32 is set when it is above 32 (b + 95
        // reaches 128) or already 128 and above. A carry out of a byte
        // happens only for a byte of 161 and above, itself already a hit,
        // so it can mark the next byte only in a word that is a hit anyway.
        // has_26 is the borrow test for a zero byte in word ^ 26: a borrow
        // marks bytes only above a true 26, again only in a word that is a
        // hit. A hit only ends the word steps; the byte loop below decides
        // exactly where the blanks end.
        const std::uint64_t above_32 = ((word + ones * (127 - 32)) | word) & highs;
        const std::uint64_t twenty_six = word ^ (ones * end_of_input_byte);
        const std::uint64_t has_26 = (twenty_six - ones) & ~twenty_six & highs;
        if ((above_32 | has_26) != 0) {
            break;
        }
        next += 8;
    }
    while (next < end && is_blank(*next) && *next != end_of_input_byte) {
        ++next;
    }
    return next;
}

// One ReadFile; end of input is not remembered, the next need asks again.
// An LF that arrives first after a line that ended with a CR belongs to that
// line's end and is dropped; when it came alone, the need asks again.
void refill(InputStream& stream) {
    for (;;) {
        std::uint32_t count = 0;
        const bool ok = platform::read(stream.handle, stream.buffer, buffer_size, count);
        const bool after_cr = stream.after_cr;
        stream.after_cr = false;
        stream.next = 0;
        stream.fill = 0;
        if (!ok) {
            const std::uint32_t code = platform::last_error();
            if (code != platform::error_broken_pipe) {
                pending_error = read_error_number(code);
            }
            return;
        }
        stream.fill = static_cast<std::uint16_t>(count <= buffer_size ? count : buffer_size);
        if (!after_cr || stream.fill == 0 || stream.buffer[0] != '\n') {
            return;
        }
        stream.next = 1;
        if (stream.fill > 1) {
            return;
        }
    }
}

// A console that converts to UTF-16, UTF-32, UTF-7 or UTF-8 counts what it
// wrote in its own units, so fewer "bytes written" than sent is no failure.
constexpr std::uint32_t utf16_le = 1200, utf16_be = 1201, utf32_le = 12000, utf32_be = 12001, utf7 = 65000,
                        utf8 = 65001;

bool short_write_is_complete(platform::Handle handle) {
    if (!platform::is_console(handle)) {
        return false;
    }
    switch (platform::console_output_code_page()) {
    case utf16_le: case utf16_be: case utf32_le: case utf32_be: case utf7: case utf8: return true;
    default: return false;
    }
}

// Whether a byte is at hand, reading when none is: false at the end of the
// input or after a failed read.
bool byte_at_hand(InputStream& stream) {
    if (exhausted(stream)) {
        refill(stream);
    }
    return !exhausted(stream);
}

// One WriteFile of everything waiting; the bytes are gone either way.
void write_waiting_bytes(OutputStream& stream) {
    if (stream.waiting == 0) {
        return;
    }
    const std::uint32_t size = stream.waiting;
    stream.waiting = 0;
    std::uint32_t written = 0;
    const bool ok = platform::write(stream.handle, stream.buffer, size, written);
    if (!ok || (written < size && !short_write_is_complete(stream.handle))) {
        pending_error = error_disk_write;
    }
}

void append(OutputStream& stream, const char* bytes, std::uint32_t count) {
    if (pending_error != 0) {
        return;
    }
    for (;;) {
        const std::uint32_t free = buffer_size - stream.waiting;
        const std::uint32_t part = count > free ? free : count;
        std::memcpy(stream.buffer + stream.waiting, bytes, part);
        stream.waiting = static_cast<std::uint16_t>(stream.waiting + part);
        if (part == count) {
            return;
        }
        bytes += part;
        count -= part;
        write_waiting_bytes(stream);
    }
}

}  // namespace

void open_standard_streams() {
    const platform::Handle input = platform::standard_handle(platform::StandardHandle::input);
    const platform::Handle output = platform::standard_handle(platform::StandardHandle::output);
    standard_input = closed_input;
    standard_input.handle = input;
    standard_output = closed_output;
    standard_output.handle = output;
    standard_output.write_through = platform::is_character_device(output);
    // Same handle, same answer: no second look at its type.
    report_output = standard_output;
}

RuntimeError write_char(OutputStream& stream, char c) {
    if (pending_error != 0) {
        return pending_error;
    }
    if (stream.waiting == buffer_size) {
        write_waiting_bytes(stream);
    }
    stream.buffer[stream.waiting++] = static_cast<unsigned char>(c);
    return pending_error;
}

RuntimeError write_text(OutputStream& stream, std::string_view text) {
    const std::size_t length = text.size() < max_text_length ? text.size() : max_text_length;
    append(stream, text.data(), static_cast<std::uint32_t>(length));
    return pending_error;
}

RuntimeError write_number(OutputStream& stream, std::int32_t value) {
    char digits[11];
    char* const end = digits + sizeof digits;
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    char* start = text::decimal_digits(value < 0 ? 0u - bits : bits, end);
    if (value < 0) {
        *--start = '-';
    }
    append(stream, start, static_cast<std::uint32_t>(end - start));
    return pending_error;
}

RuntimeError write_line_end(OutputStream& stream) {
    if (pending_error != 0) {
        return pending_error;
    }
    append(stream, line_end, sizeof line_end);
    if (stream.write_through) {
        write_waiting_bytes(stream);
    }
    return pending_error;
}

// Runs even while an error is pending.
RuntimeError make_visible(OutputStream& stream) {
    if (stream.write_through) {
        write_waiting_bytes(stream);
    }
    return pending_error;
}

void write_out_pending(OutputStream& stream) {
    if (pending_error == 0) {
        write_waiting_bytes(stream);
    }
}

RuntimeError read_number(InputStream& stream, std::int32_t& destination) {
    destination = 0;
    if (pending_error != 0) {
        return pending_error;
    }
    for (;;) {
        if (!byte_at_hand(stream)) {
            return pending_error;
        }
        const unsigned char* const end = stream.buffer + stream.fill;
        const unsigned char* word = skip_blanks(stream.buffer + stream.next, end);
        stream.next = static_cast<std::uint16_t>(word - stream.buffer);
        if (word < end) {
            break;
        }
    }
    if (stream.buffer[stream.next] == end_of_input_byte) {
        return pending_error;
    }
    unsigned char text[max_text_length];
    std::uint32_t length = 0;
    for (;;) {
        text[length++] = stream.buffer[stream.next++];
        if (!byte_at_hand(stream)) {
            break;
        }
        const unsigned char following = stream.buffer[stream.next];
        if (length == max_text_length || is_blank(following) || following == end_of_input_byte) {
            break;
        }
    }
    std::int32_t value = 0;
    if (convert_number(text, length, value)) {
        destination = value;
    } else {
        pending_error = error_invalid_number;
    }
    return pending_error;
}

RuntimeError skip_line(InputStream& stream) {
    if (pending_error != 0) {
        return pending_error;
    }
    if (!byte_at_hand(stream) || stream.buffer[stream.next] == end_of_input_byte) {
        return pending_error;
    }
    for (;;) {
        const unsigned char c = stream.buffer[stream.next++];
        if (c == '\n') {
            return pending_error;
        }
        // A CR ends its line now: waiting to see whether an LF follows
        // would hold the line back until the next key.
        if (c == '\r' && exhausted(stream)) {
            stream.after_cr = true;
            return pending_error;
        }
        if (!byte_at_hand(stream)) {
            return pending_error;
        }
        const unsigned char following = stream.buffer[stream.next];
        if (following == end_of_input_byte) {
            return pending_error;
        }
        if (c == '\r') {
            if (following == '\n') {
                ++stream.next;
            }
            return pending_error;
        }
    }
}

}  // namespace console
