// The thin layer under the console and the run-time: the operations of the
// Win32 API that the system uses, with their Windows meanings and codes on
// every platform. One implementation file per platform; CMake picks one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Run inside a fault's handling (the exit sequence and the report, on POSIX
// in a signal handler): write, last_error, is_console,
// console_output_code_page, module_file_for_address, file_address,
// open_module_file, module_file_name, open_file_for_reading, read_at,
// close_file, set_fault_handler(nullptr), run_on_own_stack and
// exit_process. Each of
// them allocates nothing, takes no lock and uses no stdio: on POSIX only
// async-signal-safe calls.

// A handle as Win32 hands it out; on POSIX it holds a file descriptor.
using Handle = std::intptr_t;
inline constexpr Handle invalid_handle = -1;

// Codes of GetLastError, as this layer gives them on every platform.
inline constexpr std::uint32_t error_invalid_function = 1;
inline constexpr std::uint32_t error_file_not_found = 2;
inline constexpr std::uint32_t error_access_denied = 5;
inline constexpr std::uint32_t error_invalid_handle = 6;
inline constexpr std::uint32_t error_not_enough_memory = 8;
inline constexpr std::uint32_t error_no_more_files = 18;      // the last of the DOS codes
inline constexpr std::uint32_t error_write_protect = 19;      // the first device error
inline constexpr std::uint32_t error_not_ready = 21;
inline constexpr std::uint32_t error_read_fault = 30;
inline constexpr std::uint32_t error_gen_failure = 31;        // the last device error
inline constexpr std::uint32_t error_sharing_violation = 32;
inline constexpr std::uint32_t error_netname_deleted = 64;
inline constexpr std::uint32_t error_invalid_parameter = 87;
// A read of a pipe whose writer has gone: the end of the input, not a failure.
inline constexpr std::uint32_t error_broken_pipe = 109;
inline constexpr std::uint32_t error_disk_full = 112;
inline constexpr std::uint32_t error_insufficient_buffer = 122;  // a setting longer than its room
inline constexpr std::uint32_t error_dir_not_empty = 145;
inline constexpr std::uint32_t error_already_exists = 183;
inline constexpr std::uint32_t error_envvar_not_found = 203;  // a setting not set
inline constexpr std::uint32_t error_more_data = 234;         // a message longer than the read

// The Windows status values of the processor faults the system maps.
inline constexpr std::uint32_t status_access_violation = 0xC0000005;
inline constexpr std::uint32_t status_array_bounds_exceeded = 0xC000008C;
inline constexpr std::uint32_t status_float_denormal_operand = 0xC000008D;
inline constexpr std::uint32_t status_float_divide_by_zero = 0xC000008E;
inline constexpr std::uint32_t status_float_inexact_result = 0xC000008F;
inline constexpr std::uint32_t status_float_invalid_operation = 0xC0000090;
inline constexpr std::uint32_t status_float_overflow = 0xC0000091;
inline constexpr std::uint32_t status_float_stack_check = 0xC0000092;
inline constexpr std::uint32_t status_float_underflow = 0xC0000093;
inline constexpr std::uint32_t status_integer_divide_by_zero = 0xC0000094;
inline constexpr std::uint32_t status_integer_overflow = 0xC0000095;
inline constexpr std::uint32_t status_privileged_instruction = 0xC0000096;
inline constexpr std::uint32_t status_illegal_instruction = 0xC000001D;
inline constexpr std::uint32_t status_stack_overflow = 0xC00000FD;
inline constexpr std::uint32_t status_control_c_exit = 0xC000013A;
// Statuses from here on are errors.
inline constexpr std::uint32_t status_error_severity = 0xC0000000;

// error is the table variant's: the product writes nothing there.
enum class StandardHandle { input, output, error };

// GetStdHandle. A standard handle that is not open at start stays
// invalid_handle for the whole run.
Handle standard_handle(StandardHandle which);

// The line end of the platform's text files and error words: CR LF on
// Windows, LF elsewhere.
const char* text_line_end();

// GetFileType(handle) == FILE_TYPE_CHAR.
bool is_character_device(Handle handle);

// ReadFile / WriteFile: false on failure, the code then in last_error().
bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count);
bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written);

// GetLastError, in the Windows numbering, never 0 after a failure.
std::uint32_t last_error();

// FormatMessage of the last failure: the system's own words for it, cut to
// size - 1 bytes. Not for a fault's handling.
void last_error_text(char* text, std::size_t size);

// GetConsoleMode succeeds / GetConsoleOutputCP.
bool is_console(Handle handle);
std::uint32_t console_output_code_page();

// SetUnhandledExceptionFilter. The handler receives the Windows status of a
// processor fault and the address of the faulting instruction, and does not
// return. It runs outside the fault's own handling (on POSIX in a signal
// handler, on the fault stack; on Windows after the filter has returned), so
// that a fault inside it is mapped again. Only the program's own faults
// reach it: on POSIX a fault signal sent by another process takes its
// default action. nullptr removes the mapping.
using FaultHandler = void (*)(std::uint32_t status, std::uintptr_t address);
void set_fault_handler(FaultHandler handler);

// ExitProcess.
[[noreturn]] void exit_process(std::uint32_t status);

// Runs step, which does not return, on the program's own fixed stack: the
// one that faults are handled on, whatever stack the host left (POSIX; on
// Windows the thread's own stack is the program's). Called there already,
// as from inside a fault, it runs step where it is.
[[noreturn]] void run_on_own_stack(void (*step)());

// SetConsoleCtrlHandler: a console interrupt ends the process at once, with
// no exit sequence, and never with status 0 (Windows's own default, which
// Wine does not follow). On POSIX SIGINT's default action does that, and
// SIGPIPE and SIGXFSZ are ignored, so that a gone reader or a file-size
// limit fails the write as WriteFile would.
void set_signal_handling();

// GetEnvironmentVariableW: the value of a setting in UTF-8; false when it
// is not set (last_error error_envvar_not_found) or does not fit in size - 1
// bytes (error_insufficient_buffer).
bool environment_setting(const char* name, char* value, std::size_t size);

// VirtualQuery: the program file whose image covers address, and where
// that image starts in memory (its lowest mapped address). headers are the
// image's leading bytes as mapped, which the file must begin with to be the
// running image: a name can come to mean another file while the program
// runs. False when no file of the process covers the address.
struct ModuleFile {
    const void* module;  // which file, for open_module_file
    std::uintptr_t image_start;
    const unsigned char* headers;
    std::uint32_t headers_size;
    // How far the loader moved the image from its file's addresses: 0 for
    // a program at a fixed address, where it was put for one that is not.
    std::uintptr_t load_bias;
};
bool module_file_for_address(std::uintptr_t address, ModuleFile& module);

// The address as the file of the image that holds it names it, the one
// that file's own tools (addr2line -e) take: the run-time address less the
// image's load bias, the same from run to run wherever the image was put.
// An address of no image the platform can tell stays as it is.
std::uintptr_t file_address(std::uintptr_t address);

// GetModuleFileNameW + CreateFileW: the file the module was loaded from, by
// its name now, whatever its letters and length.
Handle open_module_file(const ModuleFile& module, std::uint64_t& size);

// GetModuleFileNameA: the path of that file, in UTF-8 and in size - 1 bytes
// at most; false when it has none, or when it does not fit.
bool module_file_name(const ModuleFile& module, char* name, std::size_t size);

// CreateFileW for reading (the path in UTF-8, of any length), and the
// file's size. Only a regular file opens, and opening never waits (a FIFO
// at the name, say); a failure leaves its last_error.
Handle open_file_for_reading(const char* path, std::uint64_t& size);
bool read_at(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size);
void close_file(Handle file);

// CreateFileW for reading a file of any kind but a folder: a pipe or a
// device too, whose open may wait for its writer, read with read to its
// end. A failure leaves its last_error. Not for a fault's handling.
Handle open_for_reading(const char* path);

}  // namespace platform
