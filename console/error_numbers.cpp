// The mappings to run-time error numbers, each one table: a failed read's
// Windows code, and a processor fault's Windows status.
#include "console/error_numbers.h"

#include "platform/platform.h"

namespace console {

// The one table from a failed read's Windows code to the console's error
// number: the DOS codes up to ERROR_NO_MORE_FILES as they are; the device
// errors from ERROR_WRITE_PROTECT to ERROR_GEN_FAILURE as the critical errors
// 150..162; a sharing violation, a folder not empty and a name that exists
// as access denied; a full disk as the disk write error; any other code as
// it is, cut to 16 bits.
RuntimeError read_error_number(std::uint32_t code) {
    using namespace platform;
    if (code <= error_no_more_files) return static_cast<RuntimeError>(code);
    if (code <= error_gen_failure) return static_cast<RuntimeError>(code - error_write_protect + error_first_critical);
    if (code == error_sharing_violation || code == error_dir_not_empty || code == error_already_exists) {
        return static_cast<RuntimeError>(platform::error_access_denied);
    }
    if (code == error_disk_full) return error_disk_write;
    return static_cast<RuntimeError>(code);
}

// The one table from a processor fault's Windows status to its run-time
// error number.
RuntimeError error_number_for_status(std::uint32_t status) {
    using namespace platform;
    switch (status) {
    case status_integer_divide_by_zero: return error_division_by_zero;
    case status_integer_overflow: return error_integer_overflow;
    case status_access_violation: return error_access_violation;
    case status_illegal_instruction: return error_access_violation;
    case status_array_bounds_exceeded: return error_range_check;
    case status_stack_overflow: return error_stack_overflow;
    case status_privileged_instruction: return error_privileged_instruction;
    case status_control_c_exit: return error_unhandled_exception;
    case status_float_divide_by_zero: return error_division_by_zero;
    case status_float_overflow: return error_float_overflow;
    case status_float_underflow: return error_float_underflow;
    case status_float_denormal_operand: return error_float_underflow;
    case status_float_inexact_result: return error_invalid_float_operation;
    case status_float_invalid_operation: return error_invalid_float_operation;
    case status_float_stack_check: return error_invalid_float_operation;
    // Any other error status is an unhandled exception; a status that is no
    // error at all cannot be told apart from nothing.
    default: return status >= status_error_severity ? error_unhandled_exception : error_not_an_error_status;
    }
}

}  // namespace console
