// Routine, source file and line of a code address, read from the debug
// information of the program file that covers it, or, where that file holds
// no line table, from its debug file (by build id or debuglink, as debuggers
// find it, taken only when it is of the program's build). Line tables kept
// compressed are inflated. Each file is opened for the lookup and closed
// again before it returns.
//
// look_up runs inside a fault's signal handler: it allocates nothing, uses
// no stdio and takes no locks; its buffers are fixed, on a small stack or in
// static storage. Entered while a lookup is in progress (a fault inside
// one), it answers in_progress, then and from then on.
#pragma once

#include <cstdint>

#include "console/lineinfo/byte_source.h"

namespace console::lineinfo {

struct Location {
    char routine[256] = {};
    char file[256] = {};
    std::uint32_t line = 0;
    std::uint64_t malformed_at = 0;  // Lookup::malformed: the file offset of what does not fit
};

// What a lookup found, or why it found nothing: why a report is plain.
enum class Lookup {
    done,                   // location filled; its parts may be empty
    not_the_programs_code,  // no file of the program's covers the address: nothing to name
    no_file,                // the program file cannot be opened
    not_the_running_image,  // the file at its name is not the image that runs
    not_an_object_file,     // neither ELF nor PE
    malformed,              // its headers claim more than the file holds
    no_line_table,          // no line table this reader can read, nor a debug file of the program's
    read_failed,            // a read of the file failed part way: nothing it gave is trusted
    in_progress,            // entered while a lookup is in progress (a fault inside one)
};

// Whether the debug information is to be given up for the rest of the
// process: it is, unless the lookup was done or had nothing to look at.
inline bool lines_unreadable(Lookup result) {
    return result != Lookup::done && result != Lookup::not_the_programs_code;
}

Lookup look_up(std::uintptr_t address, Location& location);

// The same over bytes already at hand; address is a file address.
Lookup look_up_in(const ByteSource& source, std::uint64_t address, std::uint64_t image_start,
                  Location& location);

}  // namespace console::lineinfo
