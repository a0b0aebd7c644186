#include "console/lineinfo/lineinfo.h"

#include <cstring>

#include "block_source.h"
#include "console/text/bounded_text.h"
#include "console/text/printable.h"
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

// Room for the sections a file keeps compressed, inflated, in static
// storage: this program's own line sections take a fifth of it.
unsigned char inflated_sections[512 * 1024];

// The file's bytes, and past its end the sections it keeps compressed,
// each given its room at its inflated size and inflated only as far as
// reads of it ask, fourfold further each time: a lookup pays for what it
// reads of a section, not for the whole of it.
class InflatedSource final : public ByteSource {
public:
    explicit InflatedSource(const ByteSource& file) : file_(file) {}
    InflatedSource(const InflatedSource&) = delete;
    InflatedSource& operator=(const InflatedSource&) = delete;

    // Points range, a compressed section of the file, at its room past the
    // file's end; false where it is no zlib stream, is damaged at its start
    // or does not fit the room left.
    bool add(FileRange& range, bool wide) {
        std::uint64_t size = 0;
        if (count_ == max_sections || !compressed_size(file_, range, wide, size) || size > sizeof inflated_sections - used_) {
            return false;
        }
        Section& section = sections_[count_];
        section = Section{range, wide, used_, size, 0};
        if (!grow(section, size < first_inflation ? size : first_inflation)) {
            return false;
        }
        ++count_;
        range = FileRange{file_.size() + used_, size};
        used_ += size;
        return true;
    }

    std::uint64_t size() const override { return file_.size() + used_; }
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        return read_toward(offset, buffer, size, this->size());
    }
    bool read_toward(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint64_t until) const override {
        const std::uint64_t file_size = file_.size();
        if (offset < file_size) {
            return size <= file_size - offset && file_.read_toward(offset, buffer, size, until);
        }
        return read_inflated(offset - file_size, buffer, size);
    }

private:
    static constexpr int max_sections = 5;
    static constexpr std::uint64_t first_inflation = 4 * 1024;

    struct Section {
        FileRange in_file;
        bool wide;
        std::uint64_t at;        // in the room
        std::uint64_t size;      // inflated
        std::uint64_t inflated;  // so far
    };

    bool grow(Section& section, std::uint64_t wanted) const {
        std::uint64_t produced = 0;
        bool whole = false;
        if (!inflate_prefix(file_, section.in_file, section.wide, inflated_sections + section.at, section.size, wanted,
                            produced, whole)) {
            return false;
        }
        section.inflated = produced;
        return true;
    }

    bool read_inflated(std::uint64_t offset, void* buffer, std::uint32_t size) const {
        for (int i = 0; i < count_; ++i) {
            Section& section = sections_[i];
            if (offset < section.at || offset - section.at >= section.size) {
                continue;
            }
            const std::uint64_t end = offset - section.at + size;
            if (end > section.size) {
                return false;
            }
            if (end > section.inflated) {
                const std::uint64_t further = 4 * section.inflated;
                if (!grow(section, end > further ? end : further < section.size ? further : section.size)) {
                    return false;
                }
            }
            std::memcpy(buffer, inflated_sections + offset, size);
            return true;
        }
        return false;
    }

    const ByteSource& file_;
    mutable Section sections_[max_sections] = {};
    int count_ = 0;
    std::uint64_t used_ = 0;
};

bool add_if_compressed(InflatedSource& source, bool compressed, bool wide, FileRange& range) {
    return !compressed || source.add(range, wide);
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
    InflatedSource source(file);
    // A damaged compressed table is none this reader can read; an index
    // that does not fit the room after the line sections is none.
    if (!add_if_compressed(source, object.debug_line_compressed, wide, object.debug_line) ||
        !add_if_compressed(source, object.debug_line_str_compressed, wide, object.debug_line_str)) {
        return Lookup::no_line_table;
    }
    if (!add_if_compressed(source, object.debug_aranges_compressed, wide, object.debug_aranges) ||
        !add_if_compressed(source, object.debug_abbrev_compressed, wide, object.debug_abbrev) ||
        !add_if_compressed(source, object.debug_info_compressed, wide, object.debug_info)) {
        object.debug_aranges = FileRange{};
    }
    const std::uint64_t file_address = address - image_start + object.preferred_start;
    if (object.format == ObjectFormat::pe) {
        pe_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    } else {
        elf_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    }
    find_source_line(source, object, file_address, location.line, location.file, sizeof location.file);
    // A name that would move the cursor or start an escape on a terminal is
    // none this report shows: its shape is four lines, whatever the file holds.
    if (!text::is_printable(location.routine)) {
        location.routine[0] = '\0';
    }
    if (!text::is_printable(location.file)) {
        location.file[0] = '\0';
    }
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
    const WatchedSource watched(file);
    const BlockSource source(watched);
    ObjectFile object;
    return watched.answer(read_and_locate(source, object, address, image_start, location));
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

// The file's CRC-32 as a debuglink gives it, read in 256-byte chunks. A
// file larger than any debug file of a program of this kind is none.
constexpr std::uint64_t max_debug_file = std::uint64_t{64} << 20;

bool has_crc(const ByteSource& source, std::uint32_t crc) {
    if (source.size() > max_debug_file) {
        return false;
    }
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
    const WatchedSource watched(file_source);
    const BlockSource source(watched);
    ObjectFile debug;
    location = Location{};
    Lookup result = read_object(source, debug, location);
    if (result == Lookup::done) {
        result = same_build(source, program, debug) ? locate(source, debug, address, module.image_start, location)
                                                    : Lookup::not_the_running_image;
    }
    platform::close_file(file);
    return watched.answer(result);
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
    const WatchedSource watched(file_source);
    const BlockSource source(watched);
    ObjectFile program;
    const Lookup result = watched.answer(begins_with(source, module.headers, module.headers_size)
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
