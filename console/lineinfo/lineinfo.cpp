#include "console/lineinfo/lineinfo.h"

#include <cstring>

#include "console/text/bounded_text.h"
#include "dwarf_line.h"
#include "inflate.h"
#include "object_file.h"
#include "platform/platform.h"

namespace console::lineinfo {
namespace {

class FileSource final : public ByteSource {
public:
    FileSource(platform::Handle file, std::uint64_t size) : file_(file), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        return platform::read_at(file_, offset, buffer, size);
    }

private:
    platform::Handle file_;
    std::uint64_t size_;
};

// A source whose reads are watched: one inside the file that fails (a disk's
// error part way, an interrupted call past its bound) makes the whole
// lookup's answer untrusted, whatever a window kept from an earlier read.
// A read past the file's end is the reader's own refusal, no failure.
class WatchedSource final : public ByteSource {
public:
    explicit WatchedSource(const ByteSource& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        const std::uint64_t file_size = file_.size();
        if (offset > file_size || size > file_size - offset) {
            return false;
        }
        const bool done = file_.read(offset, buffer, size);
        failed_ = failed_ || !done;
        return done;
    }
    // The answer of a lookup over this source.
    Lookup answer(Lookup result) const { return failed_ ? Lookup::read_failed : result; }

private:
    const ByteSource& file_;
    mutable bool failed_ = false;
};

// The file's bytes, and past its end the line sections it keeps compressed,
// inflated: the readers take them as parts of the file.
class InflatedSource final : public ByteSource {
public:
    InflatedSource(const ByteSource& file, const unsigned char* inflated, std::uint64_t size)
        : file_(file), inflated_(inflated), size_(size) {}
    std::uint64_t size() const override { return file_.size() + size_; }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        const std::uint64_t file_size = file_.size();
        if (offset < file_size) {
            return size <= file_size - offset && file_.read(offset, buffer, size);
        }
        return read_inflated(offset - file_size, buffer, size);
    }

private:
    bool read_inflated(std::uint64_t offset, void* buffer, std::uint32_t size) const {
        if (offset > size_ || size > size_ - offset) {
            return false;
        }
        std::memcpy(buffer, inflated_ + offset, size);
        return true;
    }

    const ByteSource& file_;
    const unsigned char* inflated_;
    std::uint64_t size_;
};

// Room for the line sections inflated, in static storage: this program's
// own take a tenth of it.
unsigned char inflated_sections[512 * 1024];

// Inflates the section at range into the room left after used, and points
// range at it past the file's end.
bool inflate_into_room(const ByteSource& source, bool wide, FileRange& range, std::uint64_t& used) {
    std::uint64_t size = 0;
    if (!inflate_section(source, range, wide, inflated_sections + used, sizeof inflated_sections - used, size)) {
        return false;
    }
    range = FileRange{source.size() + used, size};
    used += size;
    return true;
}

bool inflate_if_compressed(const ByteSource& source, bool wide, bool compressed, FileRange& range,
                           std::uint64_t& used) {
    return !compressed || inflate_into_room(source, wide, range, used);
}

// A file is the running image only when it begins with the image's headers
// as they lie in memory; without any to compare, it is not taken.
bool begins_with(const ByteSource& source, const unsigned char* headers, std::uint32_t size) {
    if (headers == nullptr || size == 0 || size > source.size()) {
        return false;
    }
    unsigned char chunk[256];
    for (std::uint32_t at = 0; at < size; at += sizeof chunk) {
        const std::uint32_t part = size - at < sizeof chunk ? size - at : static_cast<std::uint32_t>(sizeof chunk);
        if (!source.read(at, chunk, part) || std::memcmp(chunk, headers + at, part) != 0) {
            return false;
        }
    }
    return true;
}

// The readers keep their buffers in static storage, too large for a deep
// stack in a fault: a lookup entered while one is in progress (a fault
// inside it) answers in_progress, and so does every later one, since the
// one in progress never ends.
bool lookup_in_progress = false;

// The object file's headers, and whether it has a line table to read.
Lookup read_object(const ByteSource& source, ObjectFile& object, Location& location) {
    if (!read_elf(source, object) && !read_pe(source, object)) {
        location.malformed_at = object.malformed_at;
        return object.malformed ? Lookup::malformed : Lookup::not_an_object_file;
    }
    return object.debug_line.size == 0 ? Lookup::no_line_table : Lookup::done;
}

// The routine and line of address in an object file with a line table.
Lookup locate(const ByteSource& file, ObjectFile& object, std::uint64_t address, std::uint64_t image_start,
              Location& location) {
    const bool wide = object.format == ObjectFormat::elf64;
    std::uint64_t used = 0;
    // A damaged compressed table is none this reader can read.
    if (!inflate_if_compressed(file, wide, object.debug_line_compressed, object.debug_line, used) ||
        !inflate_if_compressed(file, wide, object.debug_line_str_compressed, object.debug_line_str, used)) {
        return Lookup::no_line_table;
    }
    const InflatedSource source(file, inflated_sections, used);
    const std::uint64_t file_address = address - image_start + object.preferred_start;
    if (object.format == ObjectFormat::pe) {
        pe_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    } else {
        elf_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    }
    find_source_line(source, object, file_address, location.line, location.file, sizeof location.file);
    return Lookup::done;
}

// The object file's headers into object, then the routine and line of
// address where it has a line table.
Lookup read_and_locate(const ByteSource& source, ObjectFile& object, std::uint64_t address, std::uint64_t image_start,
                       Location& location) {
    const Lookup result = read_object(source, object, location);
    return result == Lookup::done ? locate(source, object, address, image_start, location) : result;
}

Lookup read_location(const ByteSource& file, std::uint64_t address, std::uint64_t image_start,
                     Location& location) {
    const WatchedSource source(file);
    ObjectFile object;
    return source.answer(read_and_locate(source, object, address, image_start, location));
}

// Where a program's debug file may be, as debuggers look: by its build id
// under /usr/lib/debug/.build-id, then by the name its debuglink gives,
// beside the program, in .debug beside it, and under /usr/lib/debug in the
// program's folder. A path that does not fit is none.
constexpr int debug_file_places = 4;
constexpr const char* debug_root = "/usr/lib/debug";

bool build_id_path(const ObjectFile& program, char* path, std::size_t size) {
    const std::size_t capacity = size - 1;
    std::size_t length = 0;
    constexpr char digits[] = "0123456789abcdef";
    length = text::append_bounded(path, length, capacity, debug_root);
    length = text::append_bounded(path, length, capacity, "/.build-id/");
    for (std::uint32_t i = 0; i < program.build_id_size; ++i) {
        const char hex[2] = {digits[program.build_id[i] >> 4], digits[program.build_id[i] & 0xF]};
        length = text::append_bounded(path, length, capacity, hex, 2);
        if (i == 0) {
            length = text::append_bounded(path, length, capacity, "/");
        }
    }
    length = text::append_bounded(path, length, capacity, ".debug");
    return length < capacity;
}

bool debuglink_path(const ObjectFile& program, const char* program_path, const char* folder_end, int place, char* path,
                    std::size_t size) {
    const std::size_t capacity = size - 1;
    std::size_t length = 0;
    if (place == 3) {
        length = text::append_bounded(path, length, capacity, debug_root);
    }
    length = text::append_bounded(path, length, capacity, program_path,
                                  static_cast<std::size_t>(folder_end - program_path));
    length = text::append_bounded(path, length, capacity, place == 2 ? "/.debug/" : "/");
    length = text::append_bounded(path, length, capacity, program.debuglink);
    return length < capacity;
}

// A build id of one byte names no file; nor does a program without a
// debuglink or whose own path is unknown.
bool debug_file_path(const ObjectFile& program, const char* program_path, int place, char* path, std::size_t size) {
    if (place == 0) {
        return program.build_id_size >= 2 && build_id_path(program, path, size);
    }
    const char* folder_end = std::strrchr(program_path, '/');
    return program.debuglink[0] != '\0' && folder_end != nullptr &&
           debuglink_path(program, program_path, folder_end, place, path, size);
}

// The file's CRC-32 as a debuglink gives it, read in 256-byte chunks.
bool has_crc(const ByteSource& source, std::uint32_t crc) {
    std::uint32_t value = 0;
    unsigned char chunk[256];
    for (std::uint64_t at = 0; at < source.size(); at += sizeof chunk) {
        const std::uint64_t left = source.size() - at;
        const std::uint32_t part = left < sizeof chunk ? static_cast<std::uint32_t>(left) : sizeof chunk;
        if (!source.read(at, chunk, part)) {
            return false;
        }
        value = crc32_of(value, chunk, part);
    }
    return value == crc;
}

// A debug file is the program's when it has the program's build id; only a
// program without one is held to the debuglink's CRC.
bool same_build(const ByteSource& source, const ObjectFile& program, const ObjectFile& debug) {
    if (program.build_id_size != 0) {
        return debug.build_id_size == program.build_id_size &&
               std::memcmp(debug.build_id, program.build_id, program.build_id_size) == 0;
    }
    return has_crc(source, program.debuglink_crc);
}

// The program's lines from the debug file at path, where it is one of the
// program's build.
Lookup look_up_at(const char* path, const platform::ModuleFile& module, const ObjectFile& program,
                  std::uintptr_t address, Location& location) {
    std::uint64_t size = 0;
    const platform::Handle file = platform::open_file_for_reading(path, size);
    if (file == platform::invalid_handle) {
        return Lookup::no_file;
    }
    const FileSource file_source(file, size);
    const WatchedSource source(file_source);
    ObjectFile debug;
    location = Location{};
    Lookup result = read_object(source, debug, location);
    if (result == Lookup::done) {
        result = same_build(source, program, debug) ? locate(source, debug, address, module.image_start, location)
                                                    : Lookup::not_the_running_image;
    }
    platform::close_file(file);
    return source.answer(result);
}

// The program's lines from its debug file, the first place that holds one
// of its build; plain lines where none does.
Lookup look_up_in_debug_file(const platform::ModuleFile& module, const ObjectFile& program, std::uintptr_t address,
                             Location& location) {
    static char program_path[4096];
    static char path[4096];
    if (!platform::module_file_name(module, program_path, sizeof program_path)) {
        program_path[0] = '\0';
    }
    for (int place = 0; place < debug_file_places; ++place) {
        if (debug_file_path(program, program_path, place, path, sizeof path) &&
            look_up_at(path, module, program, address, location) == Lookup::done) {
            return Lookup::done;
        }
    }
    location = Location{};
    return Lookup::no_line_table;
}

Lookup read_module_location(std::uintptr_t address, Location& location) {
    platform::ModuleFile module;
    if (!platform::module_file_for_address(address, module)) {
        return Lookup::not_the_programs_code;
    }
    std::uint64_t size = 0;
    const platform::Handle file = platform::open_module_file(module, size);
    if (file == platform::invalid_handle) {
        return Lookup::no_file;
    }
    const FileSource file_source(file, size);
    const WatchedSource source(file_source);
    ObjectFile program;
    const Lookup result = source.answer(begins_with(source, module.headers, module.headers_size)
                                            ? read_and_locate(source, program, address, module.image_start, location)
                                            : Lookup::not_the_running_image);
    platform::close_file(file);
    // A program stripped of its lines: they may be in its debug file.
    return result == Lookup::no_line_table ? look_up_in_debug_file(module, program, address, location) : result;
}

// The lookup read by read, unless one is in progress already.
template <typename Read>
Lookup guarded(Location& location, Read read) {
    location = Location{};
    if (lookup_in_progress) {
        return Lookup::in_progress;
    }
    lookup_in_progress = true;
    const Lookup result = read();
    lookup_in_progress = false;
    return result;
}

}  // namespace

Lookup look_up_in(const ByteSource& source, std::uint64_t address, std::uint64_t image_start,
                  Location& location) {
    return guarded(location, [&] { return read_location(source, address, image_start, location); });
}

Lookup look_up(std::uintptr_t address, Location& location) {
    return guarded(location, [&] { return read_module_location(address, location); });
}

}  // namespace console::lineinfo
