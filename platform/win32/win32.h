// What the Win32 implementation's files call of each other: handles as the
// API takes them, and the opening of a file by wide name (files.cpp). Each
// file keeps its own state.
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/platform.h"

namespace platform::win32 {

inline HANDLE as_handle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The longest path Windows takes, in the \\?\ form that lifts MAX_PATH.
inline constexpr DWORD max_path_length = 32768;

// CreateFileW of a regular file for reading, at any length; its size.
Handle open_wide(const wchar_t* path, std::uint64_t& size);
// The same for a file of any kind: a pipe or a device too.
Handle open_any_wide(const wchar_t* path);

}  // namespace platform::win32
