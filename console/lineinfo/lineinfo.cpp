#include "console/lineinfo/lineinfo.h"

#include <cstring>

#include "dwarf_line.h"
#include "object_file.h"
#include "platform/platform.h"

namespace lineinfo {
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

}  // namespace

namespace {

// The readers keep their buffers in static storage, too large for a deep
// stack in a fault: a lookup entered while one is in progress (a fault
// inside it) answers in_progress, and so does every later one, since the
// one in progress never ends.
bool lookup_in_progress = false;

Lookup read_location(const ByteSource& source, std::uint64_t address, std::uint64_t image_start,
                     Location& location) {
    ObjectFile object;
    if (!read_elf(source, object) && !read_pe(source, object)) {
        location.malformed_at = object.malformed_at;
        return object.malformed ? Lookup::malformed : Lookup::not_an_object_file;
    }
    if (object.debug_line.size == 0) {
        return Lookup::no_line_table;
    }
    const std::uint64_t file_address = address - image_start + object.preferred_start;
    if (object.format == ObjectFormat::pe) {
        pe_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    } else {
        elf_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    }
    find_source_line(source, object, file_address, location.line, location.file, sizeof location.file);
    return Lookup::done;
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
    const FileSource source(file, size);
    const Lookup result = begins_with(source, module.headers, module.headers_size)
                              ? read_location(source, address, module.image_start, location)
                              : Lookup::not_the_running_image;
    platform::close_file(file);
    return result;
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

}  // namespace lineinfo
