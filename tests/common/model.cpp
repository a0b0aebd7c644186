/*
 * Works out the output and status a run must give, by interpreting the table directly. model_run
 * walks the lines and takes its input through InputModel, which turns deliveries into numbers and
 * skipped lines and keeps count of reads. A statement that cannot go on throws Stop; the catch at
 * the end appends the report to what was printed so far. The output is therefore a pattern, not
 * plain text.
 */
#include "tests/common/model.h"

#include <cstdint>
#include <optional>

#include "tests/common/expected.h"

namespace testing_support {
namespace {

constexpr char eof_byte = 26;

// Without the cast, bytes from 128 up would be negative where char is signed, and would count as
// blanks.
bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// Takes a sign, then one base prefix, then digits, in that order: "-$10" gives -16, while "$-10"
// is no number.
std::optional<std::int32_t> model_number_value(std::string text) {
    bool minus = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        minus = text[0] == '-';
        text.erase(0, 1);
    }
    int base = 10;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        base = 16;
        text.erase(0, 2);
    } else if (!text.empty()) {
        const std::string prefixes = "$xX%&";
        const int bases[] = {16, 16, 16, 2, 8};
        const auto at = prefixes.find(text[0]);
        if (at != std::string::npos) {
            base = bases[at];
            text.erase(0, 1);
        }
    }
    while (text.size() > 1 && text[0] == '0') text.erase(0, 1);
    // Nothing was left after the sign or prefix, as in "-", "$" or "0x".
    if (text.empty()) return std::nullopt;
    const std::string digits = std::string("0123456789abcdef").substr(0, static_cast<std::size_t>(base));
    // Only decimal text is held to the signed range, with one more allowed below zero. Other bases
    // may fill all 32 bits, so "$FFFFFFFF" is -1.
    const std::uint64_t limit = base != 10 ? 0xFFFFFFFFull : minus ? 2147483648ull : 2147483647ull;
    std::uint64_t magnitude = 0;
    bool too_large = false;
    for (char c : text) {
        const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        const auto worth = digits.find(lower);
        if (worth == std::string::npos) return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + worth;
        too_large = too_large || magnitude > limit;
        if (too_large) magnitude = 0;  // keep the sum from wrapping; the text is out of range anyway
    }
    if (too_large) return std::nullopt;
    // Negates in unsigned arithmetic and keeps the low 32 bits, so -2147483648 comes out without a
    // signed overflow.
    const auto pattern = static_cast<std::uint32_t>(minus ? 0 - magnitude : magnitude);
    return static_cast<std::int32_t>(pattern);
}

namespace {

constexpr std::size_t read_size = 256;
constexpr std::uint32_t broken_pipe = 109;

// A failed read's code as the console's error number, row by row.
std::uint16_t error_of_failed_read(std::uint32_t code) {
    if (code <= 18) return static_cast<std::uint16_t>(code);
    // Shifts this block of codes up as a whole: 19 becomes 150 and 31 becomes 162.
    if (code >= 19 && code <= 31) return static_cast<std::uint16_t>(code + 131);
    if (code == 32 || code == 145 || code == 183) return 5;
    if (code == 112) return 101;
    return static_cast<std::uint16_t>(code & 0xFFFF);
}

}  // namespace

InputModel InputModel::of_file(const std::string& bytes) {
    std::deque<Delivery> deliveries;
    // 600 bytes become deliveries of 256, 256 and 88; an empty file gives none, so its first read
    // is already end of input.
    for (std::size_t at = 0; at < bytes.size(); at += read_size) deliveries.push_back({bytes.substr(at, read_size)});
    return InputModel(std::move(deliveries));
}

// A byte is ready when one is at hand or the next read brings one. An LF
// that a read brings first after a line ended by a CR is that line's.
bool InputModel::byte_ready() {
    // Goes round again only when the delivery was a single LF that belonged to the line before.
    while (at_hand_.empty()) {
        ++reads;
        const bool after_cr = line_ended_by_cr_;
        // Cleared before the delivery is looked at, so the mark affects just the next read, even
        // one that fails or ends the input.
        line_ended_by_cr_ = false;
        if (deliveries_.empty()) return false;
        Delivery& next = deliveries_.front();
        if (next.failure != 0) {
            // A broken pipe counts as end of input and leaves no error pending.
            if (next.failure != broken_pipe) error = error_of_failed_read(next.failure);
            deliveries_.pop_front();
            return false;
        }
        // A delivery above 256 bytes is spread over several reads; its rest stays at the front of
        // the queue.
        at_hand_ = next.bytes.substr(0, read_size);
        next.bytes.erase(0, read_size);
        if (next.bytes.empty()) deliveries_.pop_front();
        if (at_hand_.empty()) return false;
        if (after_cr && at_hand_[0] == '\n') {
            at_hand_.erase(0, 1);
            if (at_hand_.empty()) continue;
        }
    }
    return true;
}

// Needs a byte at hand; callers make sure with byte_ready or by testing at_hand_.
char InputModel::take() {
    const char c = at_hand_[0];
    at_hand_.erase(0, 1);
    return c;
}

std::int32_t InputModel::read_number() {
    if (error != 0) return 0;
    for (;;) {
        // Byte 26 is looked at but not taken, so later calls stop at it again.
        if (!byte_ready() || at_hand_[0] == eof_byte) return 0;
        if (!blank(at_hand_[0])) break;
        take();
    }
    std::string text;
    do {
        text += take();
    } while (byte_ready() && text.size() < 255 && !blank(at_hand_[0]) && at_hand_[0] != eof_byte);
    const auto value = model_number_value(text);
    if (!value) error = 106;
    return value.value_or(0);
}

void InputModel::skip_line() {
    if (error != 0 || !byte_ready() || at_hand_[0] == eof_byte) return;
    for (;;) {
        const char c = take();
        if (c == '\n') return;
        // Whether an LF follows is not known yet, and finding out would cost a read. The line ends
        // here, and byte_ready drops the LF if the next read starts with one.
        if (c == '\r' && at_hand_.empty()) {
            line_ended_by_cr_ = true;
            return;
        }
        if (!byte_ready() || at_hand_[0] == eof_byte) return;
        if (c == '\r') {
            if (at_hand_[0] == '\n') take();
            return;
        }
    }
}

namespace {

struct Stop {
    int number;
};

// Only the first letter counts: "cat" and "c7" both give index 2.
int variable_of(const std::string& token) {
    if (token.empty() || token[0] < 'a' || token[0] > 'z') throw Stop{201};
    return token[0] - 'a';
}

// Keeps the low 32 bits: 2147483647 + 1 becomes -2147483648. Sums and products of two 32-bit
// values fit the 64-bit argument.
std::int32_t wrapped(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

Outcome model_run(const std::vector<ProgramLine>& table, const std::string& input_bytes) {
    Outcome outcome;
    InputModel input = InputModel::of_file(input_bytes);
    std::int32_t variables[26] = {};
    try {
        for (std::size_t line = 0;; ++line) {
            // Lines beyond the table are empty and do nothing, so a table without END gets here
            // and stops with 201.
            if (line >= 32) throw Stop{201};
            const ProgramLine empty{};
            const ProgramLine& tokens = line < table.size() ? table[line] : empty;
            const std::string& keyword = tokens[0];
            if (keyword == "INPUT") {
                outcome.output += "?";
                const std::int32_t value = input.read_number();
                // Tested before the variable's name, so bad input to a bad variable stops with
                // 106, not 201.
                if (input.error != 0) throw Stop{input.error};
                variables[variable_of(tokens[1])] = value;
                input.skip_line();
            } else if (keyword == "PRINT") {
                outcome.output += std::to_string(variables[variable_of(tokens[1])]) + "\r\n";
            } else if (keyword == "LET") {
                const std::string& operation = tokens[4];
                // Leaves before any name is looked up, so a line with an unknown operator cannot
                // stop the run, whatever its other tokens are.
                if (operation != "+" && operation != "-" && operation != "*" && operation != "/") continue;
                const std::int64_t y = variables[variable_of(tokens[3])];
                const std::int64_t z = variables[variable_of(tokens[5])];
                std::int32_t& x = variables[variable_of(tokens[1])];
                if (operation == "+") x = wrapped(y + z);
                if (operation == "-") x = wrapped(y - z);
                if (operation == "*") x = wrapped(y * z);
                if (operation == "/") {
                    if (z == 0) throw Stop{200};
                    // The quotient, 2147483648, does not fit 32 bits. Both stops come before x is
                    // stored.
                    if (y == INT32_MIN && z == -1) throw Stop{215};
                    x = static_cast<std::int32_t>(y / z);
                }
            } else if (keyword == "END") {
                break;
            }
        }
        outcome.output += "\r\nREADY\r\n";
    } catch (const Stop& stop) {
        outcome.output += report(stop.number);
        outcome.status = stop.number;
    }
    return outcome;
}

std::string table_text(const std::vector<ProgramLine>& table) {
    std::string text;
    for (const ProgramLine& line : table) {
        // Writes all six tokens, empty ones too, so a line holding just END ends in five TABs.
        for (std::size_t i = 0; i < line.size(); ++i) text += (i > 0 ? "\t" : "") + line[i];
        text += "\n";
    }
    return text;
}

}  // namespace testing_support
