// The thin layer under the console and the run-time: the operations of the
// Win32 API that the system uses, with their Windows meanings and codes on
// every platform. One implementation file per platform; CMake picks one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A handle as Win32 hands it out; on POSIX it holds a file descriptor.
using Handle = std::intptr_t;
inline constexpr Handle invalid_handle = -1;

// Codes of GetLastError that the console treats specially.
inline constexpr std::uint32_t error_invalid_handle = 6;
inline constexpr std::uint32_t error_broken_pipe = 109;

enum class StandardHandle { input, output };

// GetStdHandle. A standard handle that is not open at start stays
// invalid_handle for the whole run.
Handle standard_handle(StandardHandle which);

// GetFileType(handle) == FILE_TYPE_CHAR.
bool is_character_device(Handle handle);

// ReadFile / WriteFile: false on failure, the code then in last_error().
bool read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t& count);
bool write(Handle handle, const void* data, std::uint32_t size, std::uint32_t& written);

// GetLastError, in the Windows numbering, never 0 after a failure.
std::uint32_t last_error();

// GetConsoleMode succeeds / GetConsoleOutputCP.
bool is_console(Handle handle);
std::uint32_t console_output_code_page();

// SetUnhandledExceptionFilter. The handler receives the Windows status of a
// processor fault and the address of the faulting instruction, and does not
// return. nullptr removes the mapping.
using FaultHandler = void (*)(std::uint32_t status, std::uintptr_t address);
void set_fault_handler(FaultHandler handler);

// ExitProcess.
[[noreturn]] void exit_process(std::uint32_t status);

// SetConsoleCtrlHandler: a console interrupt ends the process at once, with
// no exit sequence, and never with status 0 (Windows's own default, which
// Wine does not follow). On POSIX SIGINT's default action does that.
void end_at_once_on_interrupt();

// GetEnvironmentVariableW: the value of a setting in UTF-8; false when it
// is not set or does not fit in size - 1 bytes.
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
};
bool module_file_for_address(std::uintptr_t address, ModuleFile& module);

// GetModuleFileNameW + CreateFileW: the file the module was loaded from, by
// its name now, whatever its letters and length.
Handle open_module_file(const ModuleFile& module, std::uint64_t& size);

// CreateFileW for reading (the path in UTF-8, of any length), and the
// file's size. Only a regular file opens, and opening never waits (a FIFO
// at the name, say).
Handle open_file_for_reading(const char* path, std::uint64_t& size);
bool read_at(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size);
void close_file(Handle file);

}  // namespace platform
