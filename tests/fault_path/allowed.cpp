// What a fault's handling may call: system calls and string functions of
// the list, FORTIFY's checked forms of them, and the product's own code.
#include <cstring>
#include <unistd.h>

namespace platform {
unsigned last_error();
}
extern "C" long __read_chk(int fd, void* buffer, unsigned long size, unsigned long room);

long probe_allowed(char* bytes, unsigned long size) {
    std::memcpy(bytes, bytes + size, size);
    return ::write(1, bytes, size) + __read_chk(0, bytes, size, size) + platform::last_error();
}
