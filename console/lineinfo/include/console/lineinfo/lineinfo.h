// Routine, source file and line of a code address, read from the debug
// information of the program file that covers it. The file is opened for
// each lookup and closed again before it returns.
//
// look_up runs inside a fault's signal handler: it allocates nothing, uses
// no stdio and takes no locks; its buffers are fixed, on a small stack or in
// static storage. Entered while a lookup is in progress (a fault inside
// one), it answers unavailable, then and from then on.
#pragma once

#include <cstdint>

#include "console/lineinfo/byte_source.h"

namespace lineinfo {

struct Location {
    char routine[256] = {};
    char file[256] = {};
    std::uint32_t line = 0;
};

enum class Lookup {
    done,         // location filled; its parts may be empty
    unavailable,  // no readable program file or no debug information
};

Lookup look_up(std::uintptr_t address, Location& location);

// The same over bytes already at hand; address is a file address.
Lookup look_up_in(const ByteSource& source, std::uint64_t address, std::uint64_t image_start,
                  Location& location);

}  // namespace lineinfo
