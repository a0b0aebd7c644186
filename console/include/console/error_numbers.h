// The run-time error numbers, each named once, and the type of every error
// number, and the two mappings to them (error_numbers.cpp). A stop with
// run-time error ends the process with its number as exit status. A failed
// read's number is its Windows code, as read_error_number maps it, which
// may be none of the names here; the rest are these.
#pragma once

#include <cstdint>

namespace console {

enum RuntimeError : std::uint16_t {
    no_error = 0,
    error_disk_write = 101,             // output could not be written
    error_invalid_number = 106,         // input that is no number
    error_first_critical = 150,         // a failed read: the device errors, 150..162
    error_division_by_zero = 200,
    error_range_check = 201,            // the program leaves its tables
    error_stack_overflow = 202,
    error_float_overflow = 205,
    error_float_underflow = 206,
    error_invalid_float_operation = 207,
    error_integer_overflow = 215,       // a quotient that does not fit
    error_access_violation = 216,
    error_unhandled_exception = 217,    // any other error status
    error_privileged_instruction = 218,
    error_not_an_error_status = 255,    // a status below error severity
};

// The error number of a failed read's Windows code.
RuntimeError read_error_number(std::uint32_t code);

// The run-time error of a processor fault's Windows status.
RuntimeError error_number_for_status(std::uint32_t status);

}  // namespace console
