// Source lines from the DWARF line tables (.debug_line, versions 2 to 5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "object_file.h"

namespace console::lineinfo {

// How the line programs are searched: the one program the index names
// (dwarf_index.h), and every program where it names none or that one holds
// no row for the address; or every program.
enum class LineSearch { indexed, every_unit };

// The line entry for a code address: the last one that starts strictly
// below it, within the sequence that holds it, so that a return address
// that begins the next line still names the line of the call. An address
// outside every sequence has no line (0) and no file (""). file holds
// file_size bytes.
void find_source_line(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                      std::uint32_t& line, char* file, std::size_t file_size,
                      LineSearch search = LineSearch::indexed);

}  // namespace console::lineinfo
