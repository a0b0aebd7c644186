#include "dwarf_line.h"

#include <cstring>

#include "console/text/bounded_text.h"
#include "dwarf_index.h"
#include "source_cursor.h"

namespace console::lineinfo {
namespace {

// DW_FORM_* and DW_LNCT_* values used by version 5 headers.
enum Form : std::uint64_t {
    form_block = 0x09, form_data1 = 0x0B, form_data2 = 0x05, form_data4 = 0x06, form_data8 = 0x07,
    form_data16 = 0x1E, form_string = 0x08, form_strp = 0x0E, form_line_strp = 0x1F, form_udata = 0x0F,
};
constexpr std::uint64_t content_path = 1;
constexpr std::uint64_t content_directory = 2;

// DW_LNS_* and DW_LNE_*.
enum StandardOpcode : std::uint8_t {
    op_copy = 1, op_advance_pc = 2, op_advance_line = 3, op_set_file = 4, op_set_column = 5,
    op_const_add_pc = 8, op_fixed_advance_pc = 9, op_set_isa = 12, last_defined_opcode = 12,
};

// Operands of the standard opcodes the format defines are its own to say,
// whatever a header claims; the header counts only for opcodes beyond them.
std::uint8_t uleb_operands(const std::uint8_t* header_counts, std::uint8_t opcode) {
    if (opcode > last_defined_opcode) {
        return header_counts[opcode - 1];
    }
    return opcode == op_set_column || opcode == op_set_isa ? 1 : 0;
}
enum ExtendedOpcode : std::uint8_t { op_end_sequence = 1, op_set_address = 2 };

constexpr std::uint8_t max_entry_formats = 32;

struct Header {
    std::uint16_t version = 0;
    bool offset64 = false;
    std::uint8_t min_instruction_length = 1;
    std::int8_t line_base = 0;
    std::uint8_t line_range = 0;
    std::uint8_t opcode_base = 0;
    std::uint8_t operand_counts[256] = {};  // of standard opcode n, at n - 1
    std::uint64_t directories = 0;          // offsets in the section
    std::uint64_t files = 0;
    std::uint64_t program = 0;
    std::uint64_t end = 0;
};

// The formats of a version 5 entry list: what each field holds and how.
// Every code this reader knows fits 16 bits; a larger one is kept as
// unknown_code, a form that cannot be passed over. Small, for the stack of
// a fault.
constexpr std::uint16_t unknown_code = 0xFFFF;

struct EntryFormat {
    std::uint8_t count = 0;
    std::uint16_t content[max_entry_formats];
    std::uint16_t form[max_entry_formats];
};

std::uint16_t code(std::uint64_t value) { return value < unknown_code ? static_cast<std::uint16_t>(value) : unknown_code; }

bool skip_form(SourceCursor& cursor, std::uint64_t form, bool offset64) {
    switch (form) {
    case form_block: cursor.skip(cursor.uleb()); break;
    case form_data1: cursor.skip(1); break;
    case form_data2: cursor.skip(2); break;
    case form_data4: cursor.skip(4); break;
    case form_data8: cursor.skip(8); break;
    case form_data16: cursor.skip(16); break;
    case form_string: cursor.text(nullptr, 0); break;
    case form_strp: case form_line_strp: cursor.skip(offset64 ? 8 : 4); break;
    case form_udata: cursor.uleb(); break;
    default: return false;
    }
    return !cursor.failed();
}

// The formats and the entry count of a version 5 list. Every entry takes at
// least one byte, so a count beyond the bytes left is refused: work stays
// bounded by the file.
bool read_entry_list(SourceCursor& cursor, EntryFormat& format, std::uint64_t& count) {
    format.count = cursor.u8();
    if (format.count > max_entry_formats) {
        return false;
    }
    for (std::uint8_t i = 0; i < format.count; ++i) {
        format.content[i] = code(cursor.uleb());
        format.form[i] = code(cursor.uleb());
    }
    count = cursor.uleb();
    return !cursor.failed() && (format.count == 0 ? count == 0 : count <= cursor.remaining());
}

bool skip_v5_entries(SourceCursor& cursor, bool offset64) {
    EntryFormat format;
    std::uint64_t count = 0;
    if (!read_entry_list(cursor, format, count)) {
        return false;
    }
    for (std::uint64_t n = 0; n < count; ++n) {
        for (std::uint8_t i = 0; i < format.count; ++i) {
            if (!skip_form(cursor, format.form[i], offset64)) {
                return false;
            }
        }
    }
    return true;
}

// Reads the header of the unit at the cursor and limits the cursor to the
// unit; the cursor is left at the start of the file-name list.
bool parse_header(SourceCursor& cursor, Header& header) {
    std::uint64_t length = cursor.u32();
    if (length == 0xFFFFFFFF) {
        header.offset64 = true;
        length = cursor.u64();
    }
    if (cursor.failed() || length > cursor.remaining()) {
        return false;
    }
    header.end = cursor.offset() + length;
    cursor.restart(cursor.offset(), header.end);
    header.version = cursor.u16();
    if (header.version < 2 || header.version > 5) {
        return false;
    }
    if (header.version >= 5) {
        cursor.u8();  // address size
        cursor.u8();  // segment selector size
    }
    const std::uint64_t header_length = header.offset64 ? cursor.u64() : cursor.u32();
    if (cursor.failed() || header_length > cursor.remaining()) {
        return false;
    }
    header.program = cursor.offset() + header_length;
    header.min_instruction_length = cursor.u8();
    if (header.version >= 4) {
        cursor.u8();  // maximum operations per instruction
    }
    cursor.u8();  // default is_stmt
    header.line_base = static_cast<std::int8_t>(cursor.u8());
    header.line_range = cursor.u8();
    header.opcode_base = cursor.u8();
    for (unsigned opcode = 1; opcode < header.opcode_base; ++opcode) {
        header.operand_counts[opcode - 1] = cursor.u8();
    }
    header.directories = cursor.offset();
    if (header.version >= 5) {
        if (!skip_v5_entries(cursor, header.offset64)) {
            return false;
        }
    } else {
        // Directory names until an empty one; only their first bytes matter.
        char first[2] = {};
        do {
            cursor.text(first, sizeof first);
        } while (!cursor.failed() && first[0] != '\0');
    }
    header.files = cursor.offset();
    return !cursor.failed() && header.line_range != 0 && header.opcode_base != 0;
}

// The best row so far: the highest that starts strictly below the address
// in a sequence that holds it.
struct Row {
    bool found = false;
    std::uint64_t address = 0;
    std::uint64_t line = 0;
    std::uint64_t file = 0;
    std::uint64_t unit = 0;
};

// The rows of the sequence being run, as far as the lookup needs them.
struct Sequence {
    std::uint64_t lowest = ~std::uint64_t{0};
    Row below;  // the last row strictly below the address
};

void take_row(Sequence& sequence, std::uint64_t target, std::uint64_t address, std::uint64_t line,
              std::uint64_t file, std::uint64_t unit) {
    if (address < sequence.lowest) {
        sequence.lowest = address;
    }
    if (address < target && (!sequence.below.found || address >= sequence.below.address)) {
        sequence.below = Row{true, address, line, file, unit};
    }
}

// The sequence ends at end: it holds the address when it starts below it
// and ends at or above it. Code at address 0 was left out of the link.
void end_sequence(Sequence& sequence, std::uint64_t target, std::uint64_t end, Row& best) {
    if (sequence.below.found && sequence.lowest != 0 && sequence.lowest < target && target <= end &&
        (!best.found || sequence.below.address >= best.address)) {
        best = sequence.below;
    }
    sequence = Sequence{};
}

void run_program(SourceCursor& cursor, const Header& header, std::uint64_t unit, std::uint64_t target, Row& best) {
    cursor.seek(header.program);
    std::uint64_t address = 0, file = 1, line = 1;
    Sequence sequence;
    const auto advance = [&](std::uint64_t operations) { address += operations * header.min_instruction_length; };
    while (cursor.remaining() > 0) {
        const std::uint8_t opcode = cursor.u8();
        if (opcode >= header.opcode_base) {
            const unsigned adjusted = opcode - header.opcode_base;
            advance(adjusted / header.line_range);
            line += static_cast<std::uint64_t>(header.line_base + static_cast<int>(adjusted % header.line_range));
            take_row(sequence, target, address, line, file, unit);
            continue;
        }
        switch (opcode) {
        case 0: {
            const std::uint64_t length = cursor.uleb();
            if (length == 0 || length > cursor.remaining()) {
                return;
            }
            const std::uint64_t next = cursor.offset() + length;
            const std::uint8_t extended = cursor.u8();
            if (extended == op_end_sequence) {
                end_sequence(sequence, target, address, best);
                address = 0;
                file = 1;
                line = 1;
            } else if (extended == op_set_address) {
                address = cursor.unsigned_of(static_cast<std::size_t>(length - 1));
            }
            cursor.seek(next);
            break;
        }
        case op_copy: take_row(sequence, target, address, line, file, unit); break;
        case op_advance_pc: advance(cursor.uleb()); break;
        case op_advance_line: line += static_cast<std::uint64_t>(cursor.sleb()); break;
        case op_set_file: file = cursor.uleb(); break;
        case op_const_add_pc: advance((255u - header.opcode_base) / header.line_range); break;
        case op_fixed_advance_pc: address += cursor.u16(); break;
        default:
            for (std::uint8_t i = 0, n = uleb_operands(header.operand_counts, opcode); i < n; ++i) {
                cursor.uleb();
            }
            break;
        }
    }
}

// A path attribute: inline text or an offset into .debug_line_str.
struct Entry {
    char path[256] = {};
    std::uint64_t line_string = 0;
    bool in_line_strings = false;
    std::uint64_t directory = 0;
};

bool read_v5_entry(SourceCursor& cursor, bool offset64, std::uint64_t index, Entry& entry) {
    EntryFormat format;
    std::uint64_t count = 0;
    if (!read_entry_list(cursor, format, count) || index >= count) {
        return false;
    }
    for (std::uint64_t n = 0; n <= index; ++n) {
        const bool wanted = n == index;
        for (std::uint8_t i = 0; i < format.count; ++i) {
            const std::uint64_t content = format.content[i];
            const std::uint64_t form = format.form[i];
            if (wanted && content == content_path && form == form_string) {
                cursor.text(entry.path, sizeof entry.path);
            } else if (wanted && content == content_path && form == form_line_strp) {
                entry.in_line_strings = true;
                entry.line_string = cursor.unsigned_of(offset64 ? 8 : 4);
            } else if (wanted && content == content_directory && form == form_udata) {
                entry.directory = cursor.uleb();
            } else if (wanted && content == content_directory && (form == form_data1 || form == form_data2)) {
                entry.directory = cursor.unsigned_of(form == form_data1 ? 1 : 2);
            } else if (!skip_form(cursor, form, offset64)) {
                return false;
            }
        }
    }
    return !cursor.failed();
}

// Entry index of a version 2 to 4 list, ended by an empty name.
bool read_v4_entry(SourceCursor& cursor, std::uint64_t index, Entry& entry, bool is_file) {
    for (std::uint64_t n = 0;; ++n) {
        cursor.text(entry.path, sizeof entry.path);
        if (cursor.failed() || entry.path[0] == '\0') {
            return false;
        }
        entry.directory = 0;
        if (is_file) {
            entry.directory = cursor.uleb();
            cursor.uleb();  // modification time
            cursor.uleb();  // length
        }
        if (n == index) {
            return !cursor.failed();
        }
    }
}

void path_text(const ByteSource& source, const ObjectFile& object, Entry& entry) {
    if (entry.in_line_strings) {
        read_name(source, object.debug_line_str, entry.line_string, entry.path, sizeof entry.path);
    }
}

void append(char* out, std::size_t size, const char* part) {
    text::append_bounded(out, std::strlen(out), size - 1, part);
}

// The file name of a row: its directory and name joined, the directory left
// out when it is the compilation's own (entry 0).
void resolve_file(const ByteSource& source, const ObjectFile& object, const Row& row, char* out, std::size_t size) {
    out[0] = '\0';
    SourceCursor cursor(source, object.debug_line);
    cursor.seek(row.unit);
    Header header;
    if (!parse_header(cursor, header)) {
        return;
    }
    const bool v5 = header.version >= 5;
    // Kept off the stack: the lookup is never entered twice at once (its
    // own guard, lineinfo.cpp).
    static Entry file;
    static Entry directory;
    file = Entry{};
    directory = Entry{};
    cursor.seek(header.files);
    if (v5 ? !read_v5_entry(cursor, header.offset64, row.file, file)
           : (row.file == 0 || !read_v4_entry(cursor, row.file - 1, file, true))) {
        return;
    }
    path_text(source, object, file);
    cursor.seek(header.directories);
    if (file.path[0] != '/' && file.directory != 0 &&
        (v5 ? read_v5_entry(cursor, header.offset64, file.directory, directory)
            : read_v4_entry(cursor, file.directory - 1, directory, false))) {
        path_text(source, object, directory);
        append(out, size, directory.path);
        // One separator between them: a directory may end in its own ("/").
        const std::size_t length = std::strlen(out);
        if (length != 0 && out[length - 1] != '/' && out[length - 1] != '\\') {
            append(out, size, "/");
        }
    }
    append(out, size, file.path);
}

// Runs the line program of the unit at offset unit; where the next unit
// begins, or unit itself where its length is no valid one.
std::uint64_t run_unit(SourceCursor& cursor, const ObjectFile& object, std::uint64_t unit, std::uint64_t address,
                       Row& best) {
    cursor.restart(unit, object.debug_line.size);
    Header header;
    const bool usable = parse_header(cursor, header);
    if (header.end <= unit) {
        return unit;
    }
    if (usable) {
        run_program(cursor, header, unit, address, best);
    }
    return header.end;
}

}  // namespace

void find_source_line(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                      std::uint32_t& line, char* file, std::size_t file_size, LineSearch search) {
    line = 0;
    file[0] = '\0';
    Row best;
    SourceCursor cursor(source, object.debug_line);
    std::uint64_t indexed = 0;
    if (search == LineSearch::indexed && indexed_line_program(source, object, address, indexed)) {
        run_unit(cursor, object, indexed, address, best);
    }
    // Without an index, or where its unit holds no row for the address.
    for (std::uint64_t unit = 0; !best.found && unit < object.debug_line.size;) {
        const std::uint64_t next = run_unit(cursor, object, unit, address, best);
        if (next <= unit) {
            break;  // without a valid length nothing after it can be found
        }
        unit = next;
    }
    if (!best.found) {
        return;
    }
    line = static_cast<std::uint32_t>(best.line);
    resolve_file(source, object, best, file, file_size);
}

}  // namespace console::lineinfo
