// What the Win32 implementation's files share: handles as the API takes
// them, the path buffers, the opening of a file by wide name, and the stack
// that faults are handled on.
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/platform.h"

namespace platform::win32 {

inline HANDLE as_handle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The longest path Windows takes, in the \\?\ form that lifts MAX_PATH.
inline constexpr DWORD max_path_length = 32768;
extern wchar_t wide_path[max_path_length];
extern wchar_t full_path[max_path_length];

// CreateFileW of a regular file for reading, at any length; its size.
Handle open_wide(const wchar_t* path, std::uint64_t& size);
// The same for a file of any kind: a pipe or a device too.
Handle open_any_wide(const wchar_t* path);

inline constexpr std::size_t fault_stack_size = 64 * 1024;
extern unsigned char fault_stack[fault_stack_size];

}  // namespace platform::win32
