// The index a compiler leaves beside the line tables: .debug_aranges names
// the unit whose code holds an address (its offset in .debug_info), and that
// unit's first entry names its line program (DW_AT_stmt_list, an offset in
// .debug_line), so that one line program is run instead of every one.
#pragma once

#include <cstdint>

#include "object_file.h"

namespace console::lineinfo {

// The offset in .debug_line of the line program of the unit whose code
// holds address. False where there is no index, it is damaged or names no
// unit for the address, or the unit names no line program.
bool indexed_line_program(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                          std::uint64_t& line_program);

}  // namespace console::lineinfo
