// The fault mapping's table, row by row, as the Windows statuses and the
// run-time error numbers are documented.
#include "console/termination.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

TEST(FaultMapping, EachStatusGivesItsRunTimeError) {
    const std::pair<std::uint32_t, std::uint16_t> rows[] = {
        {0xC0000094, 200}, {0xC0000095, 215}, {0xC0000005, 216}, {0xC000001D, 216}, {0xC000008C, 201},
        {0xC00000FD, 202}, {0xC0000096, 218}, {0xC000013A, 217}, {0xC000008E, 200}, {0xC0000091, 205},
        {0xC0000093, 206}, {0xC000008D, 206}, {0xC000008F, 207}, {0xC0000090, 207}, {0xC0000092, 207},
        // Any other error status, and any status below error severity.
        {0xC0000000, 217}, {0xC0000409, 217}, {0xFFFFFFFF, 217}, {0xBFFFFFFF, 255}, {0x80000003, 255}, {0, 255}};
    for (const auto& [status, number] : rows) {
        EXPECT_EQ(console::error_number_for_status(status), number) << std::hex << status;
    }
}

}  // namespace
