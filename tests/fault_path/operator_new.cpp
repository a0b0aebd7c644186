// A C++ name that is none of the product's: the allocator.
int* probe_operator_new() { return new int(1); }
