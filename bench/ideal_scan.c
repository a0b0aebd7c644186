/* The ideal for passing blanks: read 256-byte blocks and scan them for the
   first byte above 32. */
#include <unistd.h>

int main(void) {
    unsigned char block[256];
    ssize_t count;
    while ((count = read(0, block, sizeof block)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (block[i] > 32) return 0;
        }
    }
    return 1;
}
