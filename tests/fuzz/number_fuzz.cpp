// The number conversion over arbitrary texts, against the end-to-end model's
// own statement of the syntax.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "console/number_syntax.h"
#include "tests/common/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 255) return 0;  // the console never hands over more
    const auto expected = testing_support::model_number_value(std::string(reinterpret_cast<const char*>(data), size));
    // An invalid text leaves the destination as it was: seen as two different
    // values both left alone, so that no value the conversion might write
    // passes for "left alone".
    for (const std::int32_t before : {77, -78}) {
        std::int32_t value = before;
        const bool valid = console::convert_number(data, size, value);
        if (valid != expected.has_value() || (valid && value != *expected) || (!valid && value != before)) std::abort();
    }
    return 0;
}
