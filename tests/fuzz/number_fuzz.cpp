// The number conversion over arbitrary texts, against the end-to-end model's
// own statement of the syntax.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/number_syntax.h"
#include "tests/common/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 255) return 0;  // the console never hands over more
    std::int32_t value = 77;
    const bool valid = console::convert_number(data, size, value);
    const auto expected = e2e::model_number_value(std::string(reinterpret_cast<const char*>(data), size));
    if (valid != expected.has_value() || (valid && value != *expected) || (!valid && value != 77)) std::abort();
    return 0;
}
