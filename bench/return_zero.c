/* The baseline: a statically linked program that only returns 0. */
int main(void) { return 0; }
