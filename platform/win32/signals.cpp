#include "platform/platform.h"
#include "win32.h"

namespace platform {
namespace {

// Windows's own default for a console interrupt: the process ends at once.
BOOL WINAPI on_console_interrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        TerminateProcess(GetCurrentProcess(), status_control_c_exit);
    }
    return FALSE;
}

}  // namespace

void set_signal_handling() { SetConsoleCtrlHandler(on_console_interrupt, TRUE); }

}  // namespace platform
