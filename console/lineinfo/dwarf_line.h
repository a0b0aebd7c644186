// Source lines from the DWARF line tables (.debug_line, versions 2 to 5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/lineinfo/object_file.h"

namespace lineinfo {

struct SourceLine {
    std::uint32_t line = 0;  // 0: no line entry covers the address
    char file[256] = {};
};

// The line entry for a code address: the last one that starts below it, so
// that a return address that begins the next line still names the line of
// the call.
void find_source_line(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                      SourceLine& found);

}  // namespace lineinfo
