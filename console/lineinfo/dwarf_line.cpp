#include "console/lineinfo/dwarf_line.h"

#include <algorithm>
#include <cstring>

#include "console/lineinfo/read_cursor.h"

namespace lineinfo {
namespace {

constexpr std::size_t max_unit_size = 1u << 18;
constexpr std::size_t max_rows = 1u << 15;

// DW_FORM_* and DW_LNCT_* values used by version 5 headers.
enum Form : std::uint64_t {
    form_block = 0x09, form_data1 = 0x0B, form_data2 = 0x05, form_data4 = 0x06, form_data8 = 0x07,
    form_data16 = 0x1E, form_string = 0x08, form_strp = 0x0E, form_line_strp = 0x1F, form_udata = 0x0F,
};
constexpr std::uint64_t content_path = 1;
constexpr std::uint64_t content_directory = 2;

struct Row {
    std::uint64_t address;
    std::uint32_t order;
    std::uint32_t line;
    std::uint32_t file;
    std::uint32_t unit_offset;
    bool end_sequence;
};

bool row_before(const Row& a, const Row& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.end_sequence != b.end_sequence) return a.end_sequence;
    return a.order < b.order;
}

// Large, so kept out of the stack; only an error report ever fills them.
unsigned char unit_bytes[max_unit_size];
Row rows[max_rows];

struct Header {
    std::uint16_t version = 0;
    bool offset64 = false;
    std::uint8_t min_instruction_length = 1;
    bool default_is_stmt = true;
    std::int8_t line_base = 0;
    std::uint8_t line_range = 0;
    std::uint8_t opcode_base = 0;
    std::size_t opcode_lengths = 0;  // offsets into the unit
    std::size_t directories = 0;
    std::size_t files = 0;
    std::size_t program = 0;
    std::size_t end = 0;
};

// One unit of the section read into unit_bytes; its size, or 0.
std::size_t read_unit(const ByteSource& source, const FileRange& section, std::uint64_t offset,
                      std::uint64_t& next) {
    next = section.size;
    unsigned char length_bytes[12];
    if (section.size - offset < 4 || !source.read(section.offset + offset, length_bytes, 4)) {
        return 0;
    }
    ReadCursor cursor(length_bytes, 4);
    std::uint64_t length = cursor.u32();
    std::uint64_t length_size = 4;
    if (length == 0xFFFFFFFF) {
        if (section.size - offset < 12 || !source.read(section.offset + offset, length_bytes, 12)) {
            return 0;
        }
        ReadCursor wide(length_bytes + 4, 8);
        length = wide.u64();
        length_size = 12;
    }
    if (length > section.size - offset - length_size) {
        return 0;
    }
    next = offset + length_size + length;
    const std::uint64_t total = length_size + length;
    if (total > max_unit_size || !source.read(section.offset + offset, unit_bytes, static_cast<std::uint32_t>(total))) {
        return 0;
    }
    return static_cast<std::size_t>(total);
}

bool skip_form(ReadCursor& cursor, std::uint64_t form, bool offset64) {
    switch (form) {
    case form_block: cursor.skip(cursor.uleb()); break;
    case form_data1: cursor.skip(1); break;
    case form_data2: cursor.skip(2); break;
    case form_data4: cursor.skip(4); break;
    case form_data8: cursor.skip(8); break;
    case form_data16: cursor.skip(16); break;
    case form_string: cursor.c_string(); break;
    case form_strp: case form_line_strp: cursor.skip(offset64 ? 8 : 4); break;
    case form_udata: cursor.uleb(); break;
    default: return false;
    }
    return !cursor.failed();
}

// A path attribute: inline text or an offset into .debug_line_str.
struct PathValue {
    const char* text = nullptr;
    std::uint64_t line_string = 0;
    bool in_line_strings = false;
};

struct Entry {
    PathValue path;
    std::uint64_t directory = 0;
};

// Reads entry number index of a version 5 entry list that starts at the
// cursor (format count, formats, entry count, entries).
bool read_v5_entry(ReadCursor& cursor, bool offset64, std::uint64_t index, Entry& entry) {
    const std::uint8_t format_count = cursor.u8();
    const std::size_t formats = cursor.offset();
    for (std::uint8_t i = 0; i < format_count; ++i) {
        cursor.uleb();
        cursor.uleb();
    }
    const std::uint64_t count = cursor.uleb();
    if (cursor.failed() || index >= count) {
        return false;
    }
    for (std::uint64_t n = 0; n <= index; ++n) {
        ReadCursor format_cursor = cursor;
        format_cursor.seek(formats);
        for (std::uint8_t i = 0; i < format_count; ++i) {
            const std::uint64_t content = format_cursor.uleb();
            const std::uint64_t form = format_cursor.uleb();
            if (n == index && content == content_path && form == form_string) {
                entry.path.text = cursor.c_string();
            } else if (n == index && content == content_path && form == form_line_strp) {
                entry.path.in_line_strings = true;
                entry.path.line_string = cursor.unsigned_of(offset64 ? 8 : 4);
            } else if (n == index && content == content_directory && form == form_udata) {
                entry.directory = cursor.uleb();
            } else if (n == index && content == content_directory &&
                       (form == form_data1 || form == form_data2)) {
                entry.directory = cursor.unsigned_of(form == form_data1 ? 1 : 2);
            } else if (!skip_form(cursor, form, offset64)) {
                return false;
            }
        }
        if (cursor.failed()) {
            return false;
        }
    }
    return true;
}

// Skips a version 5 entry list.
bool skip_v5_entries(ReadCursor& cursor, bool offset64) {
    const std::uint8_t format_count = cursor.u8();
    std::uint64_t forms[32];
    if (format_count > 32) {
        return false;
    }
    for (std::uint8_t i = 0; i < format_count; ++i) {
        cursor.uleb();
        forms[i] = cursor.uleb();
    }
    const std::uint64_t count = cursor.uleb();
    for (std::uint64_t n = 0; n < count && !cursor.failed(); ++n) {
        for (std::uint8_t i = 0; i < format_count; ++i) {
            if (!skip_form(cursor, forms[i], offset64)) {
                return false;
            }
        }
    }
    return !cursor.failed();
}

bool parse_header(ReadCursor& cursor, Header& header) {
    std::uint64_t length = cursor.u32();
    if (length == 0xFFFFFFFF) {
        header.offset64 = true;
        length = cursor.u64();
    }
    header.end = cursor.offset() + static_cast<std::size_t>(length);
    header.version = cursor.u16();
    if (header.version < 2 || header.version > 5) {
        return false;
    }
    if (header.version >= 5) {
        cursor.u8();  // address size
        cursor.u8();  // segment selector size
    }
    const std::uint64_t header_length = header.offset64 ? cursor.u64() : cursor.u32();
    if (header_length > cursor.remaining()) {
        return false;
    }
    header.program = cursor.offset() + static_cast<std::size_t>(header_length);
    header.min_instruction_length = cursor.u8();
    if (header.version >= 4) {
        cursor.u8();  // maximum operations per instruction
    }
    header.default_is_stmt = cursor.u8() != 0;
    header.line_base = static_cast<std::int8_t>(cursor.u8());
    header.line_range = cursor.u8();
    header.opcode_base = cursor.u8();
    header.opcode_lengths = cursor.offset();
    cursor.skip(header.opcode_base > 0 ? header.opcode_base - 1u : 0u);
    header.directories = cursor.offset();
    if (header.version >= 5) {
        if (!skip_v5_entries(cursor, header.offset64)) {
            return false;
        }
    } else {
        while (!cursor.failed() && cursor.c_string()[0] != '\0') {
        }
    }
    header.files = cursor.offset();
    return !cursor.failed() && header.line_range != 0 && header.opcode_base != 0 &&
           header.program <= header.end;
}

struct Collector {
    std::size_t count = 0;
    bool overflow = false;
};

void emit(Collector& collector, std::uint64_t address, std::uint64_t line, std::uint64_t file,
          std::uint64_t unit_offset, bool end_sequence) {
    if (collector.count == max_rows) {
        collector.overflow = true;
        return;
    }
    rows[collector.count] = Row{address, static_cast<std::uint32_t>(collector.count),
                                static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(file),
                                static_cast<std::uint32_t>(unit_offset), end_sequence};
    ++collector.count;
}

void run_program(const Header& header, std::size_t unit_size, std::uint64_t unit_offset,
                 Collector& collector) {
    ReadCursor cursor(unit_bytes, header.end < unit_size ? header.end : unit_size);
    cursor.seek(header.program);
    ReadCursor lengths(unit_bytes, unit_size);
    std::uint64_t address = 0, file = 1, line = 1;
    const auto advance_address = [&](std::uint64_t operations) {
        address += operations * header.min_instruction_length;
    };
    while (cursor.remaining() > 0 && !cursor.failed() && !collector.overflow) {
        const std::uint8_t opcode = cursor.u8();
        if (opcode >= header.opcode_base) {
            const unsigned adjusted = opcode - header.opcode_base;
            advance_address(adjusted / header.line_range);
            line += static_cast<std::uint64_t>(header.line_base + static_cast<int>(adjusted % header.line_range));
            emit(collector, address, line, file, unit_offset, false);
            continue;
        }
        switch (opcode) {
        case 0: {
            const std::uint64_t length = cursor.uleb();
            if (length == 0 || length > cursor.remaining()) {
                return;
            }
            const std::size_t next = cursor.offset() + static_cast<std::size_t>(length);
            const std::uint8_t extended = cursor.u8();
            if (extended == 1) {
                emit(collector, address, line, file, unit_offset, true);
                address = 0;
                file = 1;
                line = 1;
            } else if (extended == 2) {
                address = cursor.unsigned_of(static_cast<std::size_t>(length - 1));
            }
            cursor.seek(next);
            break;
        }
        case 1: emit(collector, address, line, file, unit_offset, false); break;
        case 2: advance_address(cursor.uleb()); break;
        case 3: line += static_cast<std::uint64_t>(cursor.sleb()); break;
        case 4: file = cursor.uleb(); break;
        case 8: advance_address((255u - header.opcode_base) / header.line_range); break;
        case 9: address += cursor.u16(); break;
        default: {
            lengths.seek(header.opcode_lengths + opcode - 1u);
            const std::uint8_t operands = lengths.u8();
            for (std::uint8_t i = 0; i < operands; ++i) {
                cursor.uleb();
            }
            break;
        }
        }
    }
}

std::size_t append_text(char* out, std::size_t at, std::size_t size, const char* text) {
    while (*text != '\0' && at + 1 < size) {
        out[at++] = *text++;
    }
    out[at] = '\0';
    return at;
}

void path_text(const ByteSource& source, const ObjectFile& object, const PathValue& path, char* out,
               std::size_t size) {
    out[0] = '\0';
    if (path.in_line_strings) {
        read_name(source, object.debug_line_str, path.line_string, out, size);
    } else if (path.text != nullptr) {
        append_text(out, 0, size, path.text);
    }
}

bool v4_entry(ReadCursor& cursor, std::uint64_t index, Entry& entry, bool is_file) {
    for (std::uint64_t n = 0;; ++n) {
        const char* text = cursor.c_string();
        if (cursor.failed() || text[0] == '\0') {
            return false;
        }
        std::uint64_t directory = 0;
        if (is_file) {
            directory = cursor.uleb();
            cursor.uleb();
            cursor.uleb();
        }
        if (n == index) {
            entry.path.text = text;
            entry.directory = directory;
            return !cursor.failed();
        }
    }
}

// The file name of a row: its directory and name joined, the directory left
// out when it is the compilation's own (entry 0).
void resolve_file(const ByteSource& source, const ObjectFile& object, const Row& row, char* out,
                  std::size_t size) {
    out[0] = '\0';
    std::uint64_t next = 0;
    const std::size_t unit_size = read_unit(source, object.debug_line, row.unit_offset, next);
    ReadCursor cursor(unit_bytes, unit_size);
    Header header;
    if (unit_size == 0 || !parse_header(cursor, header)) {
        return;
    }
    const bool v5 = header.version >= 5;
    Entry file;
    ReadCursor files(unit_bytes, unit_size);
    files.seek(header.files);
    if (v5 ? !read_v5_entry(files, header.offset64, row.file, file)
           : (row.file == 0 || !v4_entry(files, row.file - 1, file, true))) {
        return;
    }
    char name[256];
    path_text(source, object, file.path, name, sizeof name);
    Entry directory;
    ReadCursor directories(unit_bytes, unit_size);
    directories.seek(header.directories);
    const bool has_directory = name[0] != '/' && file.directory != 0 &&
                               (v5 ? read_v5_entry(directories, header.offset64, file.directory, directory)
                                   : v4_entry(directories, file.directory - 1, directory, false));
    std::size_t at = 0;
    if (has_directory) {
        path_text(source, object, directory.path, out, size);
        at = std::strlen(out);
        if (at > 0) {
            at = append_text(out, at, size, "/");
        }
    }
    append_text(out, at, size, name);
}

}  // namespace

void find_source_line(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                      SourceLine& found) {
    found.line = 0;
    found.file[0] = '\0';
    Collector collector;
    const FileRange& section = object.debug_line;
    std::uint64_t offset = 0;
    while (offset < section.size && !collector.overflow) {
        std::uint64_t next = 0;
        const std::size_t unit_size = read_unit(source, section, offset, next);
        ReadCursor cursor(unit_bytes, unit_size);
        Header header;
        if (unit_size != 0 && offset <= 0xFFFFFFFFu && parse_header(cursor, header)) {
            run_program(header, unit_size, offset, collector);
        }
        offset = next;
    }
    if (collector.overflow || collector.count == 0) {
        return;
    }
    std::sort(rows, rows + collector.count, row_before);
    // The last row that starts strictly below the address.
    const Row probe{address, 0, 0, 0, 0, true};
    const Row* after = std::lower_bound(rows, rows + collector.count, probe,
                                        [](const Row& a, const Row& b) { return a.address < b.address; });
    if (after == rows) {
        return;
    }
    const Row& row = *(after - 1);
    if (row.end_sequence || row.address == 0) {
        return;
    }
    found.line = row.line;
    resolve_file(source, object, row, found.file, sizeof found.file);
}

}  // namespace lineinfo
