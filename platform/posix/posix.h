// What the POSIX implementation's files call of each other: the last
// failure, the bound on interrupted calls, and the walk of a mapped image.
// Each file keeps its own state.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::posix {

// The one table from errno values to the Windows codes of the same meaning.
// Codes stay below 256, so that every error number the console derives from
// them survives an 8-bit exit status.
std::uint32_t windows_code(int error);

// Keeps error's Windows code for last_error; false, for the caller to return.
bool fail_with(int error);
// Keeps a Windows code itself.
bool fail_with_code(std::uint32_t code);
// The errno of the last failure, 0 when its code came without one.
int last_errno();

// A call interrupted by a signal is made again, but only so often: a file
// system that answers every call with EINTR would keep the program
// spinning. True when a call that failed with error is to be made again;
// interruptions counts them for the one operation.
inline constexpr int interruptions_allowed = 64;
inline bool retry_after(int error, int& interruptions) {
    return error == EINTR && ++interruptions <= interruptions_allowed;
}

// module_file_for_address over the image whose ELF header is mapped at
// image: the walk of its program headers, apart from where the image lies.
bool module_in_image(const unsigned char* image, std::uintptr_t address, ModuleFile& module);

// A line of /proc/self/maps: START-END PERMS OFFSET MAJOR:MINOR INODE PATH.
struct Mapping {
    std::uint64_t start = 0, end = 0, offset = 0, major = 0, minor = 0, inode = 0;
    bool readable = false;
};
bool parse_mapping(const char* at, const char* end, Mapping& line);

// The start of the image that holds address (its file's mapping of offset
// 0), from the lines of /proc/self/maps in their order, one at a time
// (without its line end); done once a line covers the address, image 0
// where that line's file has no readable mapping of offset 0 before it.
class ImageSearch {
public:
    explicit ImageSearch(std::uintptr_t address) : address_(address) {}
    void take(const char* text, std::size_t length);
    bool done = false;
    std::uintptr_t image = 0;

private:
    std::uintptr_t address_;
    Mapping first_;  // the last readable mapping of a file's offset 0
};

// The ELF header of the image that holds address, as mapped; nullptr where
// /proc tells none. maps is the list's file, another only for tests.
const unsigned char* image_holding(std::uintptr_t address, const char* maps = "/proc/self/maps");

}  // namespace platform::posix
