// A C library call that is no system call of the list.
#include <cstdlib>

void* probe_malloc(unsigned long size) { return std::malloc(size); }
