// Random tables and inputs through the executables, compared byte for byte
// with the model. The seed of a failing case is in its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/expected.h"
#include "tests/common/model.h"
#include "tests/e2e/target.h"

namespace {

using testing_support::ProgramLine;

// Indexes with an inclusive upper bound of size() - 1, so choices must hold at least one entry:
// for an empty vector the bound would wrap to the largest size_t. An entry listed twice is drawn
// twice as often. Where a caller passes a braced list, the returned reference dies with that
// temporary vector at the end of the full expression, so the string must be copied or used at
// once.
template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

// The draw lies in [0, 1). It is consumed whether or not the answer is true, so adding or removing
// a call shifts every later draw of the same seed.
bool chance(std::mt19937& random, double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

std::string random_variable(std::mt19937& random) {
    // None of these five starts with a letter from a to z: "`" and "{" are the ASCII neighbours
    // just below a and just above z. "bee" and "c7" below still count as variables, since
    // expected_warnings judges a token by its first character.
    if (chance(random, 0.03)) return pick<std::string>(random, {"", "A", "{", "`", "Z9"});
    return pick<std::string>(random, {"a", "b", "c", "d", "z", "bee", "c7"});
}

std::vector<ProgramLine> random_table(std::mt19937& random) {
    std::vector<ProgramLine> table;
    const int lines = std::uniform_int_distribution<int>(1, 32)(random);
    for (int i = 0; i < lines; ++i) {
        ProgramLine line{};
        // One draw from 0 to 99 is cut into ranges: 30% INPUT, 20% PRINT, 32% LET, 6% END and 12%
        // keywords that are no statement.
        const int kind = std::uniform_int_distribution<int>(0, 99)(random);
        if (kind < 30) {
            line = {"INPUT", random_variable(random), "", "", "", ""};
        } else if (kind < 50) {
            line = {"PRINT", random_variable(random), "", "", "", ""};
        } else if (kind < 82) {
            // A braced list is evaluated left to right, so the draws are made in the order of the
            // tokens. The four operators are listed twice among eleven entries, so 8 of 11 LET
            // lines get a real one.
            line = {"LET", random_variable(random), pick<std::string>(random, {"=", "=", "x", ""}), random_variable(random),
                    pick<std::string>(random, {"+", "-", "*", "/", "+", "-", "*", "/", "%", "", "++"}), random_variable(random)};
        } else if (kind < 88) {
            line = {"END", "", "", "", "", ""};
        } else {
            // The empty keyword still has "a" behind it, which makes it the line that holds text
            // without a keyword, not a blank one.
            line = {pick<std::string>(random, {"", "input", "REM", "PRINTX", "let"}), "a", "", "", "", ""};
        }
        table.push_back(line);
    }
    if (chance(random, 0.8)) {
        // Makes room first, so that the table never grows past 32 lines. The remaining 20% of
        // tables have an END only if the loop happened to draw one.
        if (table.size() == 32) table.pop_back();
        table.push_back({"END", "", "", "", "", ""});
    }
    return table;
}

std::string random_number_text(std::mt19937& random) {
    const int kind = std::uniform_int_distribution<int>(0, 99)(random);
    // The narrow range makes a zero divisor likely enough to turn up: 1 value in 41.
    if (kind < 40) return std::to_string(std::uniform_int_distribution<int>(-20, 20)(random));
    // The generator gives 32 unsigned bits; the cast spreads them over negative and positive
    // values alike.
    if (kind < 55) return std::to_string(static_cast<std::int32_t>(random()));
    if (kind < 62) return pick<std::string>(random, {"2147483647", "-2147483648", "2147483648", "-2147483649", "0", "-1"});
    if (kind < 75) {
        static const char* hex = "0123456789abcdefABCDEF";
        std::string digits;
        const int length = std::uniform_int_distribution<int>(1, 9)(random);
        // 22 is the number of characters in hex. Up to nine digits are drawn, one more than 32
        // bits can hold.
        for (int i = 0; i < length; ++i) digits += hex[random() % 22];
        return pick<std::string>(random, {"$", "x", "X", "0x", "-$", "+0X"}) + digits;
    }
    if (kind < 80) return pick<std::string>(random, {"%101", "&777", "%2", "&8", "-%1"});
    // The last choice is 10 to the power 20, too large even for 64 bits.
    if (kind < 85) return pick<std::string>(random, {"+7", "-0", "0007", "000", "1" + std::string(20, '0')});
    // A text of 251 to 301 characters whose value is still a single digit.
    if (kind < 92) return std::string(static_cast<std::size_t>(std::uniform_int_distribution<int>(250, 300)(random)), '0') +
                          std::to_string(random() % 10);
    // The literal is split because a hex escape takes all the hex digits that follow it: unsplit,
    // the 5 would become part of the escape.
    return pick<std::string>(random, {"abc", "12abc", "5.", "-", "$", "1e3", "\xA0" "5"});
}

std::string random_input(std::mt19937& random) {
    std::string input;
    // There may be no lines at all, or fewer than the table's INPUT statements ask for, so runs
    // also meet the end of the input.
    const int lines = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < lines; ++i) {
        if (chance(random, 0.1)) input += pick<std::string>(random, {"\n", "\r\n", " \t \n"});
        input += pick<std::string>(random, {"", "", " ", "\t", "  "}) + random_number_text(random);
        if (chance(random, 0.2)) input += " " + random_number_text(random) + " rest";
        input += pick<std::string>(random, {"\n", "\n", "\r\n", "\r", " \n"});
    }
    if (chance(random, 0.05)) input += "\x1a" "5\n";
    // Cuts the last line's ending: "5\n" becomes "5", and "5\r\n" becomes "5\r". The check for
    // empty is needed because pop_back on an empty string is undefined.
    if (chance(random, 0.2) && !input.empty()) input.pop_back();
    return input;
}

int case_count() {
    const char* count = std::getenv("MINIBASIC_RANDOM_CASES");
    // Text that is no number gives 0. The loops then run no case, and the first test fails at its
    // closing bounds, since 0 is not greater than 0.
    if (count != nullptr) return std::atoi(count);
    return e2e::target().windows ? 120 : 600;
}

// The warnings a table gets, as doc/behaviour.md states them: a line whose
// keyword is empty though it holds text; INPUT or PRINT of no variable a to
// z; LET without one of its operators, or with one and a variable that is
// none of a to z; a keyword that is no statement; a table without END.
std::string expected_warnings(const std::vector<ProgramLine>& table, const std::string& file) {
    const auto variable = [](const std::string& token) { return !token.empty() && token[0] >= 'a' && token[0] <= 'z'; };
    std::string text;
    bool end = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ProgramLine& line = table[i];
        const std::string at = file + ":" + std::to_string(i + 1) + ": warning: ";
        const std::string& keyword = line[0];
        // An END anywhere in the table counts, whether or not the run can reach it.
        end = end || keyword == "END";
        if (keyword.empty()) {
            bool text_in_it = false;
            for (const std::string& token : line) text_in_it = text_in_it || !token.empty();
            if (text_in_it) text += at + "the line begins with a TAB, so its keyword is empty: the line does nothing\n";
        } else if (keyword == "INPUT" || keyword == "PRINT") {
            if (!variable(line[1])) {
                text += at + "'" + line[1] + "' names no variable (a to z): the run stops here with run-time error 201" +
                        (keyword == "INPUT" ? " once its number is read\n" : "\n");
            }
        } else if (keyword == "LET") {
            const std::string& operation = line[4];
            // The operator is judged before the variables: a LET with a bad operator does nothing,
            // so its bad variables go unmentioned. The token at index 2, where "=" belongs, is not
            // judged at all.
            if (operation != "+" && operation != "-" && operation != "*" && operation != "/") {
                text += at + "'" + operation + "' is no operator of LET (+ - * /): the line does nothing\n";
            } else {
                // Target, left operand, right operand, in that order. The break leaves one warning
                // for the first bad name, even if several are bad.
                for (const std::size_t position : {1u, 3u, 5u}) {
                    if (variable(line[position])) continue;
                    text += at + "'" + line[position] + "' names no variable (a to z): the run stops here with run-time error 201\n";
                    break;
                }
            }
        } else if (keyword != "END") {
            text += at + "'" + keyword + "' is no statement (INPUT, PRINT, LET, END): the line does nothing\n";
        }
    }
    // Concerns the table as a whole, so it carries no line number and follows the warnings of the
    // lines.
    if (!end) text += file + ": warning: no line is END: the run goes past the last line and stops with run-time error 201\n";
    return text;
}

TEST(Random, TablesAndInputsGiveWhatTheModelSays) {
    const int count = case_count();
    int stopped = 0;
    for (int seed = 1; seed <= count; ++seed) {
        // A fresh generator for each seed lets a failing case be repeated without the ones before
        // it. The table is drawn before the input from the same stream, so a change to
        // random_table changes the inputs too.
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        const std::vector<ProgramLine> table = random_table(random);
        const std::string input = random_input(random);
        const testing_support::Outcome expected = testing_support::model_run(table, input);
        const bool pipes = seed % 4 == 0;
        const e2e::Run request = e2e::program_run(testing_support::table_text(table), input, pipes ? e2e::Source::pipe : e2e::Source::file,
                                                  pipes ? e2e::Sink::pipe : e2e::Sink::file);
        const e2e::Result result = e2e::run(request);
        ASSERT_EQ(result.status, expected.status) << "seed " << seed << ": " << e2e::describe(result) << "\n" << result.output;
        ASSERT_TRUE(testing_support::matches(expected.output, result.output))
            << "seed " << seed << "\nexpected:\n" << expected.output << "\nactual:\n" << result.output;
        // Standard error holds the warnings of the lines that will do nothing
        // or stop the run, then, for a run that stops, the line it stopped
        // in with its error.
        const std::string errors = std::regex_replace(result.errors, std::regex("\r\n"), "\n");
        // The warnings begin with the table's path, which is why the request is kept in a variable
        // and not passed straight to run.
        const std::string warnings = expected_warnings(table, e2e::table_path(request));
        ASSERT_EQ(errors.substr(0, std::min(errors.size(), warnings.size())), warnings) << "seed " << seed;
        const std::string rest = errors.substr(std::min(errors.size(), warnings.size()));
        // Group 2 is the error number; group 1 is the optional line number and may stay unmatched.
        // regex_match must consume all of rest, so a second line after the stop message fails the
        // case.
        static const std::regex stop("[^\n]+(:[0-9]+)?: run-time error ([0-9]+)\n");
        std::smatch stopped_with;
        if (expected.status == 0) {
            ASSERT_EQ(rest, "") << "seed " << seed;
        } else {
            ASSERT_TRUE(std::regex_match(rest, stopped_with, stop)) << "seed " << seed << ": " << rest;
            ASSERT_EQ(std::stoi(stopped_with[2]), expected.status) << "seed " << seed;
        }
        // With 600 cases the bounds below accept 61 to 539 stopped runs.
        if (expected.status != 0) ++stopped;
    }
    // Both endings must be well represented for the comparison to mean much.
    EXPECT_GT(stopped, count / 10);
    EXPECT_LT(stopped, count - count / 10);
}

TEST(Random, InputsToTheBuiltInProgram) {
    const int count = case_count() / 2;
    // The model's copy of the program that the executable runs when it is given no table; the two
    // must be changed together.
    const std::vector<ProgramLine> builtin = {{"INPUT", "a", "", "", "", ""}, {"INPUT", "b", "", "", "", ""},
                                              {"LET", "c", "=", "a", "+", "b"}, {"PRINT", "c", "", "", "", ""},
                                              {"END", "", "", "", "", ""}};
    for (int seed = 1; seed <= count; ++seed) {
        // The factor gives this test other seeds than the first one's: its seed 1 starts the
        // generator at 7919.
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed * 7919));
        const std::string input = random_input(random);
        const testing_support::Outcome expected = testing_support::model_run(builtin, input);
        const e2e::Result result = e2e::run(e2e::program_run("", input));
        ASSERT_EQ(result.status, expected.status) << "seed " << seed << "\n" << result.output;
        ASSERT_TRUE(testing_support::matches(expected.output, result.output)) << "seed " << seed << "\n" << result.output;
    }
}

}  // namespace
