/*
 * Splits one setter into install and remove, so install_fault_mapping never receives a null
 * handler.
 */
#include "platform/platform.h"
#include "shipped.h"

namespace platform {

void set_fault_handler(FaultHandler handler) {
    if (handler != nullptr) {
        shipped::install_fault_mapping(handler);
    } else {
        shipped::remove_fault_mapping();
    }
}

}  // namespace platform
