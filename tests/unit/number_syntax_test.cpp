/*
 * Checks console::convert_number against a table of texts, each paired with the 32-bit value it
 * must give or with nullopt when it must be refused. Each table entry becomes one test, named from
 * its own text and expected outcome, and runs the conversion twice with different bytes lying
 * after the word.
 */
#include "console/number_syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    std::string text;
    std::optional<std::int32_t> value;  // nullopt: invalid
};

class NumberSyntax : public testing::TestWithParam<Case> {};

TEST_P(NumberSyntax, ConvertsAsTheSyntaxSays) {
    const Case& c = GetParam();
    // Only the word's own bytes count: what lies after it in the buffer
    // would change its meaning.
    for (const char* after : {"xF0", "-5"}) {
        // A marker for the output: a refused text must leave it untouched, which the
        // value_or(12345) below checks.
        std::int32_t value = 12345;
        // With "xF0" appended, "0" lies in memory as "0xF0"; a read past the given length of 1
        // could yield 240 instead of 0.
        const std::string buffer = c.text + after;
        const bool valid = console::convert_number(reinterpret_cast<const unsigned char*>(buffer.data()), c.text.size(), value);
        ASSERT_EQ(valid, c.value.has_value()) << c.text << " before " << after;
        EXPECT_EQ(value, c.value.value_or(12345)) << c.text << " before " << after;
    }
}

// The text spelled out in letters and digits, as a test's name must be.
std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : info.param.text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            name += c;
            continue;
        }
        switch (c) {
        case '+': name += "_plus_"; break;
        case '-': name += "_minus_"; break;
        case '$': name += "_dollar_"; break;
        case '%': name += "_percent_"; break;
        case '&': name += "_ampersand_"; break;
        case '.': name += "_dot_"; break;
        // The cast keeps byte 0xA0 at 160; as a signed char it could print as -96, and a minus
        // sign is not allowed in a test name.
        default: name += "_byte" + std::to_string(static_cast<unsigned char>(c)) + "_"; break;
        }
    }
    return (name.empty() ? "empty" : name) + (info.param.value ? "_valid" : "_invalid");
}

// Decimal texts must fit the signed range, while prefixed ones may fill all 32 bits: "2147483648"
// is refused but "$80000000" gives INT32_MIN. A sign then negates that pattern, so "-$FFFFFFFF" is
// -(-1) = 1. Names must stay unique, so a text may appear only once.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberSyntax,
    testing::Values(
        Case{"0", 0}, Case{"7", 7}, Case{"+5", 5}, Case{"-0", 0}, Case{"007", 7}, Case{"000", 0},
        Case{"-5", -5}, Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
        Case{"00000000002147483647", 2147483647},
        Case{"2147483648", std::nullopt}, Case{"-2147483649", std::nullopt},
        Case{"99999999999999999999", std::nullopt},
        Case{"$1F", 31}, Case{"0x1F", 31}, Case{"0X1f", 31}, Case{"x1F", 31}, Case{"X1F", 31},
        Case{"%101", 5}, Case{"&17", 15}, Case{"-$10", -16}, Case{"+$10", 16},
        Case{"$FFFFFFFF", -1}, Case{"$80000000", INT32_MIN}, Case{"-$80000000", INT32_MIN},
        Case{"-$FFFFFFFF", 1}, Case{"$000000000FFFFFFFF", -1}, Case{"$100000000", std::nullopt},
        Case{"%11111111111111111111111111111111", -1}, Case{"&37777777777", -1},
        Case{"&40000000000", std::nullopt}, Case{"$0", 0}, Case{"0x0", 0},
        Case{"12abc", std::nullopt}, Case{"5.", std::nullopt}, Case{"1e3", std::nullopt},
        Case{"$", std::nullopt}, Case{"-", std::nullopt}, Case{"+", std::nullopt},
        Case{"0x", std::nullopt}, Case{"x", std::nullopt}, Case{"&8", std::nullopt},
        Case{"%2", std::nullopt}, Case{"$G", std::nullopt}, Case{"--5", std::nullopt},
        Case{"+-5", std::nullopt}, Case{"-+5", std::nullopt}, Case{"$0x1F", std::nullopt},
        Case{"0$1F", std::nullopt}, Case{"\xA0" "5", std::nullopt}, Case{"", std::nullopt},
        Case{"abc", std::nullopt}, Case{"$-1", std::nullopt}),
    case_name);

}  // namespace
