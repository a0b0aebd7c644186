#include "console/report.h"

#include "console/lineinfo/lineinfo.h"

namespace console {
namespace {

struct LineBuilder {
    char* out;
    std::size_t length = 0;

    void add(const char* text) {
        while (*text != '\0' && length < max_backtrace_line) {
            out[length++] = *text++;
        }
        out[length] = '\0';
    }
    void add_hex(std::uintptr_t address) {
        static constexpr char digits[] = "0123456789ABCDEF";
        char text[9];
        // Addresses wider than 32 bits show their low 32 bits.
        const auto value = static_cast<std::uint32_t>(address);
        for (int i = 0; i < 8; ++i) {
            text[i] = digits[(value >> (28 - 4 * i)) & 0xF];
        }
        text[8] = '\0';
        add(text);
    }
    void add_decimal(std::uint32_t value) {
        char text[11];
        std::size_t at = sizeof text - 1;
        text[at] = '\0';
        do {
            text[--at] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        add(text + at);
    }
};

lineinfo::Location location;  // too large for a deep stack in a fault

}  // namespace

std::size_t format_backtrace_line(char* out, std::uintptr_t address, bool& detailed) {
    LineBuilder line{out};
    out[0] = '\0';
    line.add("  $");
    line.add_hex(address);
    if (!detailed) {
        return line.length;
    }
    if (lineinfo::look_up(address, location) != lineinfo::Lookup::done) {
        detailed = false;
        return line.length;
    }
    if (location.routine[0] != '\0') {
        line.add("  ");
        line.add(location.routine);
    }
    if (location.file[0] != '\0') {
        if (location.routine[0] != '\0') {
            line.add(", ");
        }
        if (location.line != 0) {
            line.add(" line ");
            line.add_decimal(location.line);
        }
        line.add(" of ");
        line.add(location.file);
    }
    return line.length;
}

void write_report(Stream& stream, std::uint16_t number, std::uintptr_t address,
                  std::uintptr_t frame_address, bool& detailed) {
    char line[max_backtrace_line + 1];
    LineBuilder first{line};
    first.add("Runtime error ");
    first.add_decimal(number);
    first.add(" at $");
    first.add_hex(address);
    write_text(stream, {line, first.length});
    write_line_end(stream);

    const std::size_t length = format_backtrace_line(line, address, detailed);
    write_text(stream, {line, length});
    write_line_end(stream);

    // Start-up code has no debug information: always plain.
    bool plain = false;
    const std::size_t frame_length = format_backtrace_line(line, frame_address, plain);
    write_text(stream, {line, frame_length});
    write_line_end(stream);
    write_line_end(stream);
}

}  // namespace console
