// Where the loader mapped the images of the process, as /proc/self/maps
// tells it: read a block at a time into fixed storage, with the calls a
// fault's handler may make.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "posix.h"

namespace platform::posix {
namespace {

std::uint64_t number(const char*& at, const char* end, unsigned base) {
    std::uint64_t value = 0;
    for (; at < end; ++at) {
        const char c = *at;
        const unsigned digit = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                      : base;
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
    }
    return value;
}

}  // namespace

// START-END PERMS OFFSET MAJOR:MINOR INODE PATH: the fields before the path,
// each but the inode ended by the one byte that follows it.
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
// comes first: the image that holds the address starts at the last such
// mapping of its file before the line that covers it.
void ImageSearch::take(const char* text, std::size_t length) {
    Mapping line;
    if (done || !parse_mapping(text, text + length, line)) {
        return;
    }
    if (line.inode != 0 && line.offset == 0 && line.readable) {
        first_ = line;
    }
    if (address_ - line.start < line.end - line.start) {
        const bool same_file = first_.inode == line.inode && first_.major == line.major && first_.minor == line.minor;
        image = line.inode != 0 && same_file ? first_.start : 0;
        done = true;
    }
}

const unsigned char* image_holding(std::uintptr_t address, const char* maps) {
    int fd;
    int interruptions = 0;
    do {
        fd = ::open(maps, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && retry_after(errno, interruptions));
    if (fd < 0) {
        return nullptr;
    }
    // Of each line, what its fields take; a path past that is passed over.
    char block[1024];
    char line[128];
    std::size_t length = 0;
    ImageSearch search(address);
    interruptions = 0;
    while (!search.done) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count < 0 && retry_after(errno, interruptions)) {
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
            search.take(line, length);
            length = 0;
        }
    }
    ::close(fd);
    return reinterpret_cast<const unsigned char*>(search.image);
}

}  // namespace platform::posix
