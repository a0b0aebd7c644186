#include "console/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/scripted_platform.h"

namespace {

using console::pending_error;
using console::standard_input;
using console::standard_output;
using scripted::state;

class Streams : public testing::Test {
protected:
    void SetUp() override {
        scripted::reset();
        pending_error = 0;
    }
    void open(bool character_device = false) {
        state().output_is_character_device = character_device;
        console::open_standard_streams();
    }
    void deliver(std::vector<scripted::Read> reads) {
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
    console::write_out(standard_output);
    ASSERT_EQ(writes().size(), 2u);
    EXPECT_EQ(writes()[1], "c\r\n");
}

TEST_F(Streams, ALongTextIsWrittenOutInWholeBlocks) {
    open();
    console::write_text(standard_output, std::string(10, 'x'));
    console::write_text(standard_output, std::string(255, 'y'));
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].size(), 256u);
    console::write_out(standard_output);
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
    console::write_out(standard_output);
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
    console::write_out(standard_output);
    EXPECT_EQ(writes(), (std::vector<std::string>{"?"}));
    EXPECT_EQ(standard_output.position, 0);
}

TEST_F(Streams, AShortWriteFailsUnlessTheConsoleCodePageExcusesIt) {
    open(true);
    state().write_outcomes.push_back({false, 1});
    console::write_text(standard_output, "12");
    console::write_line_end(standard_output);
    EXPECT_EQ(pending_error, 101);

    pending_error = 0;
    state().output_is_console = true;
    state().code_page = 65001;
    state().write_outcomes.push_back({false, 1});
    console::write_text(standard_output, "12");
    console::write_line_end(standard_output);
    EXPECT_EQ(pending_error, 0);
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

    pending_error = 0;
    deliver({{"\n\n"}, {"   \t"}, {"42\n"}});
    EXPECT_EQ(read_number(), 42);
}

TEST_F(Streams, TheBlankSkipStopsAtTheFirstNonBlankOrByte26WhereverItLies) {
    const std::string blanks = std::string("\t\n\r \x01\x1f\x00 ", 8) + std::string(40, ' ') + "\x20\x19\x1b";
    for (std::size_t offset = 0; offset < blanks.size(); ++offset) {
        for (const char stop : {'\x1a', '7', '!', '\x7f', '\xff'}) {
            SetUp();
            open();
            deliver({{blanks.substr(0, offset) + stop + "\n"}});
            const std::int32_t value = read_number();
            EXPECT_EQ(standard_input.position, stop == '\x1a' ? offset : offset + 1) << offset;
            EXPECT_EQ(value, stop == '7' ? 7 : 0);
            EXPECT_EQ(pending_error, stop == '\x1a' || stop == '7' ? 0 : 106);
        }
    }
}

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

TEST_F(Streams, AByteTwentySixEndsInputAndStays) {
    open();
    deliver({{"42\x1a" "7\n"}});
    EXPECT_EQ(read_number(), 42);
    console::skip_line(standard_input);
    EXPECT_EQ(read_number(), 0);
    console::skip_line(standard_input);
    EXPECT_EQ(standard_input.buffer[standard_input.position], 26);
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

TEST_F(Streams, FailedReadsLeaveTheirErrorNumbers) {
    const std::pair<std::uint32_t, std::uint16_t> codes[] = {
        {1, 1}, {6, 6}, {18, 18}, {19, 150}, {31, 162}, {32, 5}, {112, 101},
        {145, 5}, {183, 5}, {232, 232}, {1117, 1117}, {109, 0}, {0x10005, 5}};
    for (const auto& [code, number] : codes) {
        SetUp();
        open();
        deliver({{"", code}});
        EXPECT_EQ(read_number(), 0);
        EXPECT_EQ(pending_error, number) << "code " << code;
    }
}

TEST_F(Streams, AFailureAfterDigitsKeepsAValidNumber) {
    open();
    deliver({{"12"}, {"", 6}});
    EXPECT_EQ(read_number(), 12);
    EXPECT_EQ(pending_error, 6);

    SetUp();
    open();
    deliver({{"1x"}, {"", 6}});
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(pending_error, 106);
}

TEST_F(Streams, ANumberTextIsCutAt255BytesAndTheRestStays) {
    open();
    deliver({{"1" + std::string(299, '0') + "\n"}});
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(pending_error, 106);
    EXPECT_EQ(standard_input.position, 255);
    EXPECT_EQ(standard_input.fill, 256);
    console::skip_line(standard_input);  // does nothing while the error is pending
    EXPECT_EQ(standard_input.position, 255);
}

TEST_F(Streams, AnInvalidWordIsTakenButNotTheRestOfItsLine) {
    open();
    deliver({{"abc 5\n"}});
    EXPECT_EQ(read_number(), 0);
    EXPECT_EQ(pending_error, 106);
    pending_error = 0;
    EXPECT_EQ(read_number(), 5);
}

TEST_F(Streams, APendingErrorMakesOperationsDoNothing) {
    open(true);
    deliver({{"5\n"}});
    pending_error = 6;
    EXPECT_EQ(read_number(), 0);
    console::skip_line(standard_input);
    console::write_text(standard_output, "x");
    console::write_line_end(standard_output);
    console::write_out(standard_output);
    EXPECT_EQ(state().read_calls, 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(pending_error, 6);
}

}  // namespace
