/*
 * Ends the process through ExitProcess, handing on the status unchanged.
 */
#include <windows.h>

#include "shipped.h"

namespace platform {

void shipped::end_process(std::uint32_t status) { ExitProcess(status); }

}  // namespace platform
