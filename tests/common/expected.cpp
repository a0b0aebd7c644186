/*
 * Checks output against patterns, builds the pattern of an error report and strips table
 * diagnostics from standard error. The matcher moves one index through the pattern and one through
 * the text and never backtracks. What report returns still holds placeholders, so it is to be
 * compared through matches.
 */
#include "tests/common/expected.h"

#include <regex>

namespace testing_support {

bool matches(const std::string& pattern, const std::string& actual) {
    std::size_t p = 0, a = 0;
    while (p < pattern.size()) {
        if (pattern.compare(p, 6, "{addr}") == 0) {
            for (int i = 0; i < 8; ++i, ++a) {
                if (a >= actual.size()) return false;
                const char c = actual[a];
                if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
            }
            p += 6;
        } else if (pattern.compare(p, 3, "{n}") == 0) {
            // Takes as many digits as there are and needs at least one, so a pattern with a digit
            // right after {n} cannot match.
            const std::size_t start = a;
            while (a < actual.size() && actual[a] >= '0' && actual[a] <= '9') ++a;
            if (a == start) return false;
            p += 3;
        } else {
            if (a >= actual.size() || actual[a] != pattern[p]) return false;
            ++a;
            ++p;
        }
    }
    return a == actual.size();
}

std::string report(int number) {
    return "Runtime error " + std::to_string(number) +
           " at ${addr}\r\n  ${addr}  main,  line {n} of interpreter/main.cpp\r\n  ${addr}\r\n\r\n";
}

std::string without_table_stop(const std::string& errors, int status) {
    static const std::regex warning("(^|\n)[^\n]+(:[0-9]+)?: warning: [^\n]*\r?\n");
    std::string rest = errors;
    for (std::smatch found; std::regex_search(rest, found, warning);) {
        // Group 1, the line end before the warning, stays: it ends the previous line and lets the
        // next search see a line start.
        rest.erase(static_cast<std::size_t>(found.position(0) + found.length(1)),
                   static_cast<std::size_t>(found.length(0) - found.length(1)));
    }
    const std::regex stop("(^|\n)[^\n]+: run-time error " + std::to_string(status) + "\r?\n$");
    std::smatch found;
    if (!std::regex_search(rest, found, stop)) return rest;
    return rest.substr(0, static_cast<std::size_t>(found.position(0) + found.length(1)));
}

}  // namespace testing_support
