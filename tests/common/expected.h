// Expected output with the parts that vary between builds left open: {addr}
// stands for 8 upper-case hexadecimal digits, {n} for a decimal number.
#pragma once

#include <string>

namespace testing_support {

bool matches(const std::string& pattern, const std::string& actual);

// The four lines of a report of an error in main.
std::string report(int number);

// Standard error without the table variant's words of its table: its
// warnings, and its last line for a run that stops with status,
// FILE[:LINE]: run-time error STATUS.
std::string without_table_stop(const std::string& errors, int status);

}  // namespace testing_support
