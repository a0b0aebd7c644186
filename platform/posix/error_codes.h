// POSIX only: the one table from errno values to the Windows codes of the
// same meaning that the platform layer gives. Codes stay below 256, so that
// every error number the console derives from them survives an 8-bit exit
// status.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t windows_code(int error);

}  // namespace platform
