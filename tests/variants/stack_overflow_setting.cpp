// The product's platform, but the table variant's first look at its setting
// runs the main stack out, once the streams are open: a real stack overflow
// inside the program, which must be STATUS_STACK_OVERFLOW (202) with its
// whole report. Built only in the test trees, in two forms (the
// compile-time MINIBASIC_STACK_IN_CALLS): with frames of 4 KiB, whose own
// stores meet the end of the stack, or with calls that store nothing but
// what the call itself pushes, which is then what meets it.
#include <cstddef>

#include "platform/platform.h"

namespace platform {
namespace {

// Each call keeps a frame of its own that the next cannot share; it ends
// only where the stack does.
volatile bool stack_is_endless = true;
volatile int calls_returned = 0;

[[gnu::noinline]] int run_the_stack_out_in_frames(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return stack_is_endless ? run_the_stack_out_in_frames(depth + 1) + frame[0] : frame[0];
}

[[gnu::noinline]] void run_the_stack_out_in_calls() {
    if (stack_is_endless) {
        run_the_stack_out_in_calls();
    }
    calls_returned = calls_returned + 1;  // after the call, so that it stays a call
}

}  // namespace

bool environment_setting(const char*, char*, std::size_t) {
    if (MINIBASIC_STACK_IN_CALLS) {
        run_the_stack_out_in_calls();
    } else {
        run_the_stack_out_in_frames(0);
    }
    return false;
}

}  // namespace platform
