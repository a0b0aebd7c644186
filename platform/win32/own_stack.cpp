#include "platform/platform.h"
#include "shipped.h"
#include "win32.h"

namespace platform {

alignas(16) unsigned char win32::fault_stack[fault_stack_size];

unsigned char* shipped::own_stack(std::size_t& size) {
    size = sizeof win32::fault_stack;
    return win32::fault_stack;
}

// The thread's own stack is the program's: the step runs where it is.
void run_on_own_stack(void (*step)()) {
    step();
    ExitProcess(shipped::status_of_a_lost_error);  // step does not return; were it to, never as success
}

}  // namespace platform
