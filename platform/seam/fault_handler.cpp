/*
 * Passes a handler to the seam's install call; nullptr removes the mapping instead.
 */
#include "platform/platform.h"
#include "seam/seam.h"

namespace platform {

void set_fault_handler(FaultHandler handler) {
    if (handler != nullptr) {
        seam::install_fault_mapping(handler);
    } else {
        seam::remove_fault_mapping();
    }
}

}  // namespace platform
