// The images as the loader mapped them, walked through their own ELF
// headers, without the loader's lock: a fault's handler may look. The
// program's own is found by its header; another (the C library of a
// dynamically linked program) through /proc/self/maps.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include "platform/platform.h"
#include "posix.h"

namespace platform {
namespace {

// The ELF header at the start of the program's own image, which the linker
// names. Read as bytes: the headers
// follow it in the image. GNU ld and lld define it wherever the header is
// loaded, as it is in every image here.
extern "C" {
[[gnu::visibility("hidden")]] extern const unsigned char __ehdr_start[];
}

template <typename T>
T image_part(const unsigned char* image, std::uint64_t offset) {
    T part;
    std::memcpy(&part, image + offset, sizeof part);
    return part;
}

}  // namespace

bool posix::module_in_image(const unsigned char* image, std::uintptr_t address, ModuleFile& module) {
    const auto header = image_part<ElfW(Ehdr)>(image, 0);
    const auto segment = [&](int i) {
        return image_part<ElfW(Phdr)>(image, header.e_phoff + std::uint64_t{header.e_phentsize} * i);
    };
    bool found = false;
    ElfW(Phdr) first{};
    for (int i = 0; i < header.e_phnum && !found; ++i) {
        first = segment(i);
        found = first.p_type == PT_LOAD && first.p_offset == 0;
    }
    if (!found) {
        return false;
    }
    const std::uintptr_t bias = reinterpret_cast<std::uintptr_t>(image) - first.p_vaddr;
    bool covers = false;
    std::uintptr_t image_start = ~std::uintptr_t{0};
    for (int i = 0; i < header.e_phnum; ++i) {
        const ElfW(Phdr) load = segment(i);
        if (load.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = bias + load.p_vaddr;
        image_start = start < image_start ? start : image_start;
        covers = covers || address - start < load.p_memsz;
    }
    if (!covers) {
        return false;
    }
    // The leading bytes of the file as mapped: the ELF header, the program
    // headers and the notes that follow them in the segment that maps
    // offset 0 (a build's id among them); the same few bytes on every
    // build, whatever else that segment holds. Of a writable segment only
    // the headers.
    const std::uint64_t table_end = header.e_phoff + std::uint64_t{header.e_phnum} * header.e_phentsize;
    std::uint64_t size = table_end;
    for (int i = 0; i < header.e_phnum && (first.p_flags & PF_W) == 0; ++i) {
        const ElfW(Phdr) note = segment(i);
        if (note.p_type == PT_NOTE && note.p_filesz <= first.p_filesz && note.p_offset <= first.p_filesz - note.p_filesz) {
            size = std::max(size, note.p_offset + note.p_filesz);
        }
    }
    size = size <= first.p_filesz ? size : 0;
    module.module = "/proc/self/exe";
    module.image_start = image_start;
    module.load_bias = bias;
    module.headers = image;
    module.headers_size = static_cast<std::uint32_t>(size < 0xFFFFFFFFu ? size : 0);
    return true;
}

// Only the program's own image has debug information this reader is asked
// for; an address in a shared library is no code of the program's.
bool module_file_for_address(std::uintptr_t address, ModuleFile& module) {
    return posix::module_in_image(__ehdr_start, address, module);
}

namespace {

// A line of /proc/self/maps: START-END PERMS OFFSET MAJOR:MINOR INODE PATH.
struct Mapping {
    std::uint64_t start = 0, end = 0, offset = 0, major = 0, minor = 0, inode = 0;
    bool readable = false;
};

std::uint64_t number(const char*& at, const char* end, unsigned base) {
    std::uint64_t value = 0;
    for (; at < end; ++at) {
        const char c = *at;
        const unsigned digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : base;
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
    }
    return value;
}

// The fields before the path, each but the inode ended by the one byte
// that follows it.
bool parse_mapping(const char* at, const char* end, Mapping& line) {
    const auto field = [&](std::uint64_t& value, unsigned base, char ending) {
        value = number(at, end, base);
        return at < end && *at++ == ending;
    };
    if (!field(line.start, 16, '-') || !field(line.end, 16, ' ') || end - at < 5) {
        return false;
    }
    line.readable = at[0] == 'r';
    at += 5;
    if (!field(line.offset, 16, ' ') || !field(line.major, 16, ':') || !field(line.minor, 16, ' ')) {
        return false;
    }
    line.inode = number(at, end, 10);
    return true;
}

// The lines come in address order, and a file's mapping of its offset 0
// comes first: the image that holds address starts at the last such
// mapping of its file before the one that covers it.
struct ImageSearch {
    std::uintptr_t address;
    Mapping first;  // the last readable mapping of a file's offset 0
    const unsigned char* found = nullptr;
    bool done = false;

    void take(const Mapping& line) {
        if (line.inode != 0 && line.offset == 0 && line.readable) {
            first = line;
        }
        if (address - line.start < line.end - line.start) {
            const bool same_file = first.inode == line.inode && first.major == line.major && first.minor == line.minor;
            found = line.inode != 0 && same_file ? reinterpret_cast<const unsigned char*>(first.start) : nullptr;
            done = true;
        }
    }
};

// The ELF header of the image that holds address, as mapped; nullptr where
// /proc tells none.
const unsigned char* image_holding(std::uintptr_t address) {
    int fd;
    int interruptions = 0;
    do {
        fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && posix::retry_after(errno, interruptions));
    if (fd < 0) {
        return nullptr;
    }
    // Of each line, what a line's fields take; a path past it is passed over.
    char block[1024];
    char line[128];
    std::size_t length = 0;
    ImageSearch search{address, {}};
    interruptions = 0;
    while (!search.done) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count < 0 && posix::retry_after(errno, interruptions)) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        for (ssize_t i = 0; i < count && !search.done; ++i) {
            if (block[i] != '\n') {
                if (length < sizeof line) {
                    line[length++] = block[i];
                }
                continue;
            }
            Mapping mapping;
            if (parse_mapping(line, line + length, mapping)) {
                search.take(mapping);
            }
            length = 0;
        }
    }
    ::close(fd);
    return search.found;
}

}  // namespace

std::uintptr_t file_address(std::uintptr_t address) {
    ModuleFile module;
    if (posix::module_in_image(__ehdr_start, address, module)) {
        return address - module.load_bias;
    }
    const unsigned char* image = image_holding(address);
    if (image != nullptr && std::memcmp(image, ELFMAG, SELFMAG) == 0 && posix::module_in_image(image, address, module)) {
        return address - module.load_bias;
    }
    return address;
}

}  // namespace platform
