#include "platform/platform.h"
#include "win32.h"

namespace platform {

bool module_file_for_address(std::uintptr_t address, ModuleFile& module) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0 ||
        region.AllocationBase == nullptr || region.Type != MEM_IMAGE) {
        return false;
    }
    module.module = region.AllocationBase;
    module.image_start = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    // The PE headers and section table as loaded: the file must begin with
    // the same bytes (time stamp, size of image, sections) to be this image.
    const auto* base = static_cast<const unsigned char*>(region.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    module.headers = base;
    module.headers_size = nt->OptionalHeader.SizeOfHeaders;
    module.load_bias = module.image_start - nt->OptionalHeader.ImageBase;
    return true;
}

std::uintptr_t file_address(std::uintptr_t address) {
    ModuleFile module;
    return module_file_for_address(address, module) ? address - module.load_bias : address;
}

}  // namespace platform
