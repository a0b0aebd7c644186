#include "report.h"

#include "console/text/bounded_text.h"
#include "console/text/decimal.h"
#include "console/lineinfo/lineinfo.h"
#include "platform/platform.h"

namespace console {
namespace {

struct LineBuilder {
    char* out;
    std::size_t length = 0;

    void add(const char* part) { length = text::append_bounded(out, length, max_backtrace_line, part); }
    void add(const char* part, std::size_t count) {
        length = text::append_bounded(out, length, max_backtrace_line, part, count);
    }
    void add_hex(std::uintptr_t address) {
        static constexpr char digits[] = "0123456789ABCDEF";
        char hex[8];
        // Addresses wider than 32 bits show their low 32 bits.
        const auto value = static_cast<std::uint32_t>(address);
        for (int i = 0; i < 8; ++i) {
            // Takes the highest four bits first: i = 0 shifts by 28, i = 7 by 0, so leading zeros
            // are kept.
            hex[i] = digits[(value >> (28 - 4 * i)) & 0xF];
        }
        add(hex, sizeof hex);
    }
    void add_decimal(std::uint32_t value) {
        // Ten digits hold the largest value, 4294967295. They are placed against the end of the
        // array, so the text begins at the returned start.
        char decimal[10];
        char* const end = decimal + sizeof decimal;
        const char* start = text::decimal_digits(value, end);
        add(start, static_cast<std::size_t>(end - start));
    }
};

// Too large for a deep stack in a fault; one is enough: a report started
// again by a fault abandons the one it interrupted, and the lookup refuses
// to be entered twice at once (lineinfo.h).
lineinfo::Location location;

}  // namespace

BacktraceLine format_backtrace_line(char* out, std::uintptr_t address, BacktraceForm form) {
    LineBuilder line{out};
    out[0] = '\0';
    line.add("  $");
    line.add_hex(platform::file_address(address));
    if (form == BacktraceForm::plain) {
        return {line.length, false};
    }
    if (lineinfo::lines_unreadable(lineinfo::look_up(address, location))) {
        return {line.length, true};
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
    return {line.length, false};
}

bool write_report(OutputStream& stream, RuntimeError number, std::uintptr_t address, std::uintptr_t frame_address,
                  BacktraceForm form) {
    char line[max_backtrace_line + 1];
    LineBuilder first{line};
    first.add("Runtime error ");
    first.add_decimal(number);
    first.add(" at $");
    first.add_hex(platform::file_address(address));
    write_text(stream, {line, first.length});
    write_line_end(stream);

    const BacktraceLine failing = format_backtrace_line(line, address, form);
    write_text(stream, {line, failing.length});
    write_line_end(stream);

    // Start-up code has no debug information: always plain.
    const BacktraceLine frame = format_backtrace_line(line, frame_address, BacktraceForm::plain);
    write_text(stream, {line, frame.length});
    write_line_end(stream);
    write_line_end(stream);
    return failing.information_unreadable;
}

}  // namespace console
