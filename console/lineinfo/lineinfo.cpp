#include "console/lineinfo/lineinfo.h"

#include <cstring>

#include "console/lineinfo/dwarf_line.h"
#include "console/lineinfo/object_file.h"
#include "platform/platform.h"

namespace lineinfo {
namespace {

class FileSource final : public ByteSource {
public:
    explicit FileSource(platform::Handle file) : file_(file) {}
    bool read(std::uint64_t offset, void* buffer, std::uint32_t size) const override {
        return platform::read_at(file_, offset, buffer, size);
    }

private:
    platform::Handle file_;
};

}  // namespace

Lookup look_up_in(const ByteSource& source, std::uint64_t address, std::uint64_t image_start,
                  Location& location) {
    location = Location{};
    ObjectFile object;
    if (!read_elf(source, object) && !read_pe(source, object)) {
        return Lookup::unavailable;
    }
    if (object.debug_line.size == 0) {
        return Lookup::unavailable;
    }
    const std::uint64_t file_address = address - image_start + object.preferred_start;
    if (object.format == ObjectFormat::pe) {
        pe_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    } else {
        elf_routine_name(source, object, file_address, location.routine, sizeof location.routine);
    }
    SourceLine line;
    find_source_line(source, object, file_address, line);
    location.line = line.line;
    static_assert(sizeof location.file == sizeof line.file);
    std::memcpy(location.file, line.file, sizeof location.file);
    return Lookup::done;
}

Lookup look_up(std::uintptr_t address, Location& location) {
    location = Location{};
    platform::ModuleFile module;
    if (!platform::module_file_for_address(address, module)) {
        return Lookup::done;  // not the program's code: no routine, no file
    }
    const platform::Handle file = platform::open_file_for_reading(module.path);
    if (file == platform::invalid_handle) {
        return Lookup::unavailable;
    }
    const Lookup result = look_up_in(FileSource(file), address, module.image_start, location);
    platform::close_file(file);
    return result;
}

}  // namespace lineinfo
