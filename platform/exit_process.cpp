/*
 * Ends the process by passing all 32 status bits unchanged to shipped::end_process.
 */
#include "platform/platform.h"
#include "shipped.h"

namespace platform {

void exit_process(std::uint32_t status) { shipped::end_process(status); }

}  // namespace platform
