// The program the product runs: read a and b, print their sum.
#include "program_table.h"

namespace interpreter {

void fill_program_table() {
    set_token(1, 1, "INPUT");
    set_token(1, 2, "a");
    set_token(2, 1, "INPUT");
    set_token(2, 2, "b");
    set_token(3, 1, "LET");
    set_token(3, 2, "c");
    set_token(3, 3, "=");
    set_token(3, 4, "a");
    set_token(3, 5, "+");
    set_token(3, 6, "b");
    set_token(4, 1, "PRINT");
    set_token(4, 2, "c");
    set_token(5, 1, "END");
}

}  // namespace interpreter
