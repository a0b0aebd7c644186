// The images as the loader mapped them, walked through their own ELF
// headers, without the loader's lock: a fault's handler may look. The
// program's own is found by its header; another (the C library of a
// dynamically linked program) through /proc/self/maps (mapped_images.cpp).
#include <algorithm>
#include <cstring>
#include <link.h>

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

std::uintptr_t file_address(std::uintptr_t address) {
    ModuleFile module;
    if (posix::module_in_image(__ehdr_start, address, module)) {
        return address - module.load_bias;
    }
    const unsigned char* image = posix::image_holding(address);
    if (image != nullptr && std::memcmp(image, ELFMAG, SELFMAG) == 0 && posix::module_in_image(image, address, module)) {
        return address - module.load_bias;
    }
    return address;
}

}  // namespace platform
