// Source lines from the DWARF line tables (.debug_line, versions 2 to 5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "object_file.h"

namespace console::lineinfo {

// The line entry for a code address: the last one that starts strictly
// below it, within the sequence that holds it, so that a return address
// that begins the next line still names the line of the call. One pass over
// the line programs; an address outside every sequence has no line (0) and
// no file (""). file holds file_size bytes.
void find_source_line(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                      std::uint32_t& line, char* file, std::size_t file_size);

}  // namespace console::lineinfo
