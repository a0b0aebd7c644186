#include "console/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/scripted_platform.h"

namespace {

using console::pending_error;
using console::standard_input;
using console::standard_output;
using testing_support::scripted::state;

class Streams : public testing::Test {
protected:
    void SetUp() override { start_over(); }
    // A fresh platform and no pending error, as at the start of a run.
    void start_over() {
        testing_support::scripted::reset();
        pending_error = console::no_error;
    }
    void open(bool character_device = false) {
        state().output_is_character_device = character_device;
        console::open_standard_streams();
    }
    void deliver(std::vector<testing_support::scripted::Read> reads) {
        for (auto& read : reads) state().reads.push_back(read);
    }
    std::int32_t read_number() {
        std::int32_t value = -99;
        console::read_number(standard_input, value);
        return value;
    }
    const std::vector<std::string>& writes() { return state().writes; }
};

TEST_F(Streams, OutputWaitsForAFullBufferAndTheNextByte) {
    open();
    console::write_text(standard_output, std::string(200, 'a'));
    console::write_text(standard_output, std::string(56, 'b'));
    EXPECT_TRUE(writes().empty());
    console::write_char(standard_output, 'c');
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0], std::string(200, 'a') + std::string(56, 'b'));
    console::write_line_end(standard_output);
    console::make_visible(standard_output);
    EXPECT_EQ(writes().size(), 1u);
    console::write_out_pending(standard_output);
    ASSERT_EQ(writes().size(), 2u);
    EXPECT_EQ(writes()[1], "c\r\n");
}

TEST_F(Streams, ALongTextIsWrittenOutInWholeBlocks) {
    open();
    console::write_text(standard_output, std::string(10, 'x'));
    console::write_text(standard_output, std::string(255, 'y'));
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].size(), 256u);
    console::write_out_pending(standard_output);
    EXPECT_EQ(writes()[1], std::string(9, 'y'));
}

TEST_F(Streams, ACharacterDeviceIsWrittenThroughAtLineEndsAndWhenMadeVisible) {
    open(true);
    console::write_char(standard_output, '?');
    EXPECT_TRUE(writes().empty());
    console::make_visible(standard_output);
    console::write_number(standard_output, 7);
    console::write_line_end(standard_output);
    console::write_text(standard_output, "READY");
    console::write_line_end(standard_output);
    EXPECT_EQ(writes(), (std::vector<std::string>{"?", "7\r\n", "READY\r\n"}));
}

TEST_F(Streams, NumbersAreWrittenWithoutPadding) {
    open();
    for (std::int32_t value : {0, 7, -5, 2147483647, INT32_MIN}) {
        console::write_number(standard_output, value);
        console::write_char(standard_output, ' ');
    }
    console::write_out_pending(standard_output);
    EXPECT_EQ(writes()[0], "0 7 -5 2147483647 -2147483648 ");
}

TEST_F(Streams, AFailedWriteOutDropsItsBytesAndStopsLaterOutput) {
    open(true);
    state().write_outcomes.push_back({true, 0});
    console::write_char(standard_output, '?');
    console::make_visible(standard_output);
    EXPECT_EQ(pending_error, 101);
    console::write_text(standard_output, "lost");
    console::write_line_end(standard_output);
    console::write_out_pending(standard_output);
    EXPECT_EQ(writes(), (std::vector<std::string>{"?"}));
    pending_error = console::no_error;
    console::write_out_pending(standard_output);  // nothing of the lost bytes waits
    EXPECT_EQ(writes(), (std::vector<std::string>{"?"}));
}

TEST_F(Streams, AShortWriteFailsUnlessTheConsoleCodePageExcusesIt) {
    open(true);
    state().write_outcomes.push_back({false, 1});
    console::write_text(standard_output, "12");
    console::write_line_end(standard_output);
    EXPECT_EQ(pending_error, 101);

    // A console that counts in UTF-16, UTF-32, UTF-7 or UTF-8 units: excused;
    // one of single bytes: not.
    state().output_is_console = true;
    for (const auto& [code_page, excused] : {std::pair<std::uint32_t, bool>{1200, true}, {1201, true}, {12000, true},
                                             {12001, true}, {65000, true}, {65001, true}, {1252, false}, {437, false}}) {
        pending_error = console::no_error;
        state().code_page = code_page;
        state().write_outcomes.push_back({false, 1});
        console::write_text(standard_output, "12");
        console::write_line_end(standard_output);
        EXPECT_EQ(pending_error, excused ? 0 : 101) << code_page;
    }
}

TEST_F(Streams, ANumberMaySpanReadsAndWaitsForTheReadAfterItsLastByte) {
    open();
    deliver({{"  1"}, {"2"}, {"3 4\n"}});
    EXPECT_EQ(read_number(), 123);
    EXPECT_EQ(state().read_calls, 3);
    EXPECT_EQ(pending_error, 0);
}

TEST_F(Streams, BlanksAndEmptyLinesBeforeANumberArePassedOver) {
    open();
    deliver({{"\n\r\n"}, {" \t\x01\x7f"}});
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(pending_error, 106);  // 127 is not blank

    pending_error = console::no_error;
    deliver({{"\n\n"}, {"   \t"}, {"42\n"}});
    EXPECT_EQ(read_number(), 42);
}

class BlankSkip : public Streams, public testing::WithParamInterface<char> {};

TEST_P(BlankSkip, StopsAtTheFirstNonBlankOrByte26WhereverItLies) {
    const char stop = GetParam();
    // Blanks of every kind, and spaces alone (no word of them holds a NUL).
    for (const std::string& blanks :
         {std::string("\t\n\r \x01\x1f\x00 ", 8) + std::string(40, ' ') + "\x20\x19\x1b", std::string(48, ' ')}) {
        for (std::size_t offset = 0; offset < blanks.size(); ++offset) {
            start_over();
            open();
            // Bytes after the stop, so that a word read eight at a time holds it at every place.
            deliver({{blanks.substr(0, offset) + stop + "\n       "}});
            const std::int32_t value = read_number();
            EXPECT_EQ(standard_input.next, stop == '\x1a' ? offset : offset + 1) << offset;
            EXPECT_EQ(value, stop == '7' ? 7 : 0);
            EXPECT_EQ(pending_error, stop == '\x1a' || stop == '7' ? 0 : 106);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, BlankSkip, testing::Values('\x1a', '7', '!', '\x7f', '\xff'),
                         [](const testing::TestParamInfo<char>& info) {
                             return "byte_" + std::to_string(static_cast<unsigned char>(info.param));
                         });

TEST_F(Streams, SkipEndsALineAtLfCrLfOrALoneCr) {
    open();
    deliver({{"5 6 7\r"}, {"\n8\r9\r"}, {"10\n11"}});
    EXPECT_EQ(read_number(), 5);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 8);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 9);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 10);
    const int calls = state().read_calls;
    console::skip_line(standard_input);
    EXPECT_EQ(state().read_calls, calls);  // a LF ends the skip without asking for more
    EXPECT_EQ(read_number(), 11);
}

TEST_F(Streams, ACrAtTheEndOfAReadEndsTheLineWithoutAnotherRead) {
    open();
    deliver({{"1\r"}, {"\n"}, {"2\r"}, {"\n3\n"}, {"4\r"}, {""}, {"\n5\n"}});
    EXPECT_EQ(read_number(), 1);
    console::skip_line(standard_input);
    EXPECT_EQ(state().read_calls, 1);
    // The LF that arrives next is that line's end, even alone in its read.
    EXPECT_EQ(read_number(), 2);
    EXPECT_EQ(state().read_calls, 3);
    console::skip_line(standard_input);
    EXPECT_EQ(state().read_calls, 3);
    console::skip_line(standard_input);  // the dropped LF does not end this line: "3\n" does
    EXPECT_EQ(state().read_calls, 4);
    EXPECT_EQ(read_number(), 4);
    console::skip_line(standard_input);
    // Only the very next read may hold that LF: after an end of input it is a line of its own.
    EXPECT_EQ(read_number(), 0);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 5);
    EXPECT_EQ(pending_error, 0);
}

// An empty read after a CR is the end of input for that read, whatever the
// buffer held before it: an LF left there by the read before is no LF of
// the CR's, and no further read is made.
TEST_F(Streams, AnEmptyReadAfterACrLooksAtNoOldByte) {
    open();
    deliver({{"\n4\r"}, {""}, {"\n5\n"}});
    EXPECT_EQ(read_number(), 4);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(state().read_calls, 2);
    EXPECT_EQ(pending_error, 0);
}

// An LF alone in the read after a CR is that CR's line end: the wait for the
// next line does not take it for a line of its own.
TEST_F(Streams, ALoneLfAfterACrIsNoLineOfItsOwn) {
    open();
    deliver({{"1\r"}, {"\n"}, {"x\n"}});
    EXPECT_EQ(read_number(), 1);
    console::skip_line(standard_input);
    console::skip_line(standard_input);
    EXPECT_EQ(state().read_calls, 3);
    EXPECT_EQ(standard_input.at_hand(), 0);
}

// The LF dropped at the start of a read after a CR leaves the rest of that
// read at hand, be it a single byte.
TEST_F(Streams, TheByteAfterADroppedLfIsKept) {
    open();
    deliver({{"1\r"}, {"\n2"}, {"\n"}});
    EXPECT_EQ(read_number(), 1);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 2);
    EXPECT_EQ(state().read_calls, 3);
}

TEST_F(Streams, AByteTwentySixEndsInputAndStays) {
    open();
    deliver({{"42\x1a" "7\n"}});
    EXPECT_EQ(read_number(), 42);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 0);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(state().read_calls, 1);
    EXPECT_EQ(pending_error, 0);
}

TEST_F(Streams, EndOfInputReadsAsZeroAndIsNotRemembered) {
    open();
    deliver({{""}, {""}, {"9\n"}});
    EXPECT_EQ(read_number(), 0);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 9);
    EXPECT_EQ(pending_error, 0);
}

// The platform's code of a failed read, and the console's error number.
class FailedReads : public Streams, public testing::WithParamInterface<std::pair<std::uint32_t, std::uint16_t>> {};

TEST_P(FailedReads, LeaveTheirErrorNumbers) {
    const auto [code, number] = GetParam();
    open();
    deliver({{"", code}});
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(pending_error, number) << "code " << code;
}

INSTANTIATE_TEST_SUITE_P(Codes, FailedReads,
                         testing::Values(std::pair<std::uint32_t, std::uint16_t>{1, 1}, std::pair{6u, std::uint16_t{6}},
                                         std::pair{18u, std::uint16_t{18}}, std::pair{19u, std::uint16_t{150}},
                                         std::pair{31u, std::uint16_t{162}}, std::pair{32u, std::uint16_t{5}},
                                         std::pair{112u, std::uint16_t{101}}, std::pair{145u, std::uint16_t{5}},
                                         std::pair{183u, std::uint16_t{5}}, std::pair{232u, std::uint16_t{232}},
                                         std::pair{1117u, std::uint16_t{1117}}, std::pair{109u, std::uint16_t{0}},
                                         std::pair{0x10005u, std::uint16_t{5}}),
                         [](const testing::TestParamInfo<std::pair<std::uint32_t, std::uint16_t>>& info) {
                             return "code_" + std::to_string(info.param.first) + "_gives_" + std::to_string(info.param.second);
                         });

TEST_F(Streams, AFailureAfterDigitsKeepsAValidNumber) {
    open();
    deliver({{"12"}, {"", 6}});
    EXPECT_EQ(read_number(), 12);
    EXPECT_EQ(pending_error, 6);
}

TEST_F(Streams, AFailureAfterAnInvalidWordLeavesTheWordsError) {
    open();
    deliver({{"1x"}, {"", 6}});
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(pending_error, 106);
}

TEST_F(Streams, ANumberTextIsCutAt255BytesAndTheRestStays) {
    open();
    deliver({{"1" + std::string(254, '0') + "7\n"}});
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(pending_error, 106);
    console::skip_line(standard_input);  // does nothing while the error is pending
    pending_error = console::no_error;
    EXPECT_EQ(read_number(), 7);  // the 256th byte, and the read that ends it
}

// A word of eight letters or more, too, so that the blank scan's word steps
// see a whole word of them.
TEST_F(Streams, AnInvalidWordIsTakenButNotTheRestOfItsLine) {
    for (const std::string word : {"abc", "abcdefgh5", "zyxwvutsrqponmlk9"}) {
        start_over();
        open();
        deliver({{word + " 5\n"}});
        EXPECT_EQ(read_number(), 0) << word;
        EXPECT_EQ(pending_error, 106) << word;
        EXPECT_EQ(standard_input.next, word.size()) << word;
        pending_error = console::no_error;
        EXPECT_EQ(read_number(), 5) << word;
    }
}

TEST_F(Streams, APendingErrorMakesOperationsDoNothing) {
    open(true);
    deliver({{"5\n"}});
    pending_error = static_cast<console::RuntimeError>(6);
    EXPECT_EQ(read_number(), 0);
    console::skip_line(standard_input);
    console::write_text(standard_output, "x");
    console::write_line_end(standard_output);
    console::write_out_pending(standard_output);
    EXPECT_EQ(state().read_calls, 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(pending_error, 6);
}

}  // namespace
