// The Windows platform's operations that only a report or a refusal uses,
// run under Wine by the end-to-end tests over the build's own platform:
//   platform_probe read-at PATH OFFSET SIZE
//     "size N" and the bytes read in hexadecimal, or "failed CODE", or
//     "not opened CODE"
//   platform_probe module-name SIZE
//     the program's own path as module_file_name gives it in SIZE bytes,
//     or "none"
//   platform_probe words CODE SIZE
//     last_error_text of CODE in SIZE bytes, between brackets
// each on a line of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/platform.h"

namespace {

int read_at(const char* path, const char* offset_text, const char* size_text) {
    std::uint64_t size = 0;
    const platform::Handle file = platform::open_file_for_reading(path, size);
    if (file == platform::invalid_handle) {
        std::printf("not opened %u\n", static_cast<unsigned>(platform::last_error()));
        return 0;
    }
    const std::uint64_t offset = std::strtoull(offset_text, nullptr, 10);
    const auto wanted = static_cast<std::uint32_t>(std::strtoul(size_text, nullptr, 10));
    std::vector<unsigned char> bytes(wanted);
    std::printf("size %llu\n", static_cast<unsigned long long>(size));
    if (!platform::read_at(file, offset, bytes.data(), wanted)) {
        std::printf("failed %u\n", static_cast<unsigned>(platform::last_error()));
    } else {
        for (const unsigned char byte : bytes) std::printf("%02x", byte);
        std::printf("\n");
    }
    platform::close_file(file);
    return 0;
}

// The buffer's bytes past size keep their mark: none may be written there.
int module_name(const char* size_text) {
    const auto size = static_cast<std::size_t>(std::strtoul(size_text, nullptr, 10));
    platform::ModuleFile module;
    if (!platform::module_file_for_address(reinterpret_cast<std::uintptr_t>(&module_name), module)) {
        std::printf("no module\n");
        return 1;
    }
    std::string name(size + 8, '#');
    const bool given = platform::module_file_name(module, name.data(), size);
    const bool marks_kept = name.compare(size, 8, std::string(8, '#')) == 0;
    std::printf("%s%s\n", given ? name.c_str() : size > 0 && name[0] != '\0' ? "none, not emptied" : "none",
                marks_kept ? "" : " (written past its size)");
    return 0;
}

int words(const char* code_text, const char* size_text) {
    const auto size = static_cast<std::size_t>(std::strtoul(size_text, nullptr, 10));
    std::string text(size + 8, '#');
    SetLastError(static_cast<DWORD>(std::strtoul(code_text, nullptr, 10)));
    platform::last_error_text(text.data(), size);
    const bool marks_kept = text.compare(size, 8, std::string(8, '#')) == 0;
    const std::string shown = size == 0 ? (text[0] == '#' ? "untouched" : "written") : text.substr(0, std::strlen(text.c_str()));
    std::printf("[%s]%s\n", shown.c_str(), marks_kept ? "" : " (written past its size)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "read-at" && argc == 5) return read_at(argv[2], argv[3], argv[4]);
    if (what == "module-name" && argc == 3) return module_name(argv[2]);
    if (what == "words" && argc == 4) return words(argv[2], argv[3]);
    std::fprintf(stderr, "usage: platform_probe read-at PATH OFFSET SIZE | module-name SIZE | words CODE SIZE\n");
    return 2;
}
