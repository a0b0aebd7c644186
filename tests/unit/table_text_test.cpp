/*
 * Checks how program text becomes the interpreter's global token table, and what is then said
 * about its lines. Most tests hand bytes to parse_table_text, look at the refusal it returns, and
 * read cells back through token_at or ask idle_line and has_end about the table just filled. The
 * table outlives a parse, so tests that loop over rows empty it before each one. The last test
 * needs no table: it turns single tokens into variable numbers.
 */
#include "interpreter/table_text.h"

#include <gtest/gtest.h>

#include <string>

#include "interpreter/program_table.h"

namespace {

using Kind = interpreter::TableRefusal::Kind;

// The token at line 1..32, position 1..6.
interpreter::Token token_at(int line, int position) { return interpreter::P[line - 1][position - 1]; }

// Empties the table on both sides of a test, so that a check for an empty cell cannot meet a token
// left by an earlier parse, and none is left behind for the next test.
class TableText : public testing::Test {
protected:
    void SetUp() override { interpreter::empty_program_table(); }
    void TearDown() override { interpreter::empty_program_table(); }
};

TEST_F(TableText, SplitsLinesAtLineFeedsAndTokensAtTabs) {
    static const std::string text = "INPUT\ta\n\nLET\tc\tx\ta\t+\tb\r\nEND";
    ASSERT_EQ(interpreter::parse_table_text(text.data(), text.size()).kind, Kind::none);
    EXPECT_EQ(token_at(1, 1), "INPUT");
    EXPECT_EQ(token_at(1, 2), "a");
    EXPECT_EQ(token_at(1, 3), "");
    EXPECT_EQ(token_at(2, 1), "");
    EXPECT_EQ(token_at(3, 3), "x");
    EXPECT_EQ(token_at(3, 6), "b");
    EXPECT_EQ(token_at(4, 1), "END");
    EXPECT_EQ(token_at(5, 1), "");
}

TEST_F(TableText, KeepsEmptyTokensBetweenTabs) {
    // Each TAB moves on by one position even when nothing stands before it, so c lands at position
    // 3, not 1.
    static const std::string text = "\t\tc\n";
    ASSERT_EQ(interpreter::parse_table_text(text.data(), text.size()).kind, Kind::none);
    EXPECT_EQ(token_at(1, 1), "");
    EXPECT_EQ(token_at(1, 3), "c");
}

// A file's last line may end in CR LF, in a CR alone, or in nothing: the CR
// of its line end is no byte of its last token.
TEST_F(TableText, TheLastLineEndsWithoutItsCarriageReturn) {
    for (const std::string text : {"INPUT\ta\r\nEND\r\n", "INPUT\ta\r\nEND\r", "INPUT\ta\r\nEND"}) {
        interpreter::empty_program_table();
        ASSERT_EQ(interpreter::parse_table_text(text.data(), text.size()).kind, Kind::none);
        EXPECT_EQ(token_at(1, 2), "a");
        // The three texts are 14, 13 and 12 bytes long, so the size in the message tells which one
        // failed.
        EXPECT_EQ(token_at(2, 1), "END") << text.size();
        EXPECT_EQ(token_at(3, 1), "");
    }
}

// An empty first line ends at its LF; a CR in front of the text is none of
// the text's.
TEST_F(TableText, AnEmptyFirstLineIsEmpty) {
    static const std::string bytes = "\r\nEND\n";
    // The parse starts at the LF, with the CR one byte before its range. Looking back from the LF
    // for a CR has to stop at the start of the text.
    ASSERT_EQ(interpreter::parse_table_text(bytes.data() + 1, bytes.size() - 1).kind, Kind::none);
    EXPECT_EQ(token_at(1, 1), "");
    EXPECT_EQ(token_at(2, 1), "END");
}

// A refusal names the line that holds one line or token too many.
TEST_F(TableText, RefusesMoreThanTheTableHoldsAtTheLineThatHoldsIt) {
    std::string lines;
    for (int i = 0; i < 32; ++i) lines += "END\n";
    // The LF after the 32nd line starts no 33rd, so a full table whose last line is ended is
    // accepted.
    EXPECT_EQ(interpreter::parse_table_text(lines.data(), lines.size()).kind, Kind::none);
    const std::string too_many_lines = lines + "END\n";
    // The table is not emptied between these parses: only the refusals are checked here, not the
    // cells.
    const interpreter::TableRefusal line_33 = interpreter::parse_table_text(too_many_lines.data(), too_many_lines.size());
    EXPECT_EQ(line_33.kind, Kind::too_many_lines);
    EXPECT_EQ(line_33.line, 33);
    const std::string seven_tokens = "END\n\na\tb\tc\td\te\tf\tg\n";
    const interpreter::TableRefusal token_7 = interpreter::parse_table_text(seven_tokens.data(), seven_tokens.size());
    EXPECT_EQ(token_7.kind, Kind::too_many_tokens);
    EXPECT_EQ(token_7.line, 3);
}

// The last line is held to the same bounds whether an LF ends it or not: a
// TAB after six tokens starts a seventh, empty as it is, and a 33rd line is
// one without its LF too.
TEST_F(TableText, TheLastLineIsRefusedWithOrWithoutItsLineFeed) {
    std::string lines;
    for (int i = 0; i < 32; ++i) lines += "END\n";
    const struct {
        std::string text;
        Kind kind;
        int line;
    } rows[] = {{"a\tb\tc\td\te\tf\t\n", Kind::too_many_tokens, 1},
                {"a\tb\tc\td\te\tf\t", Kind::too_many_tokens, 1},
                {"END\na\tb\tc\td\te\tf\t", Kind::too_many_tokens, 2},
                {"a\tb\tc\td\te\tf", Kind::none, 0},
                {lines + "END", Kind::too_many_lines, 33},
                {lines + "\t", Kind::too_many_lines, 33}};
    for (const auto& row : rows) {
        interpreter::empty_program_table();
        const interpreter::TableRefusal refusal = interpreter::parse_table_text(row.text.data(), row.text.size());
        EXPECT_EQ(refusal.kind, row.kind) << row.text.size();
        EXPECT_EQ(refusal.line, row.line) << row.text.size();
    }
}

// Lines that will do nothing, though they hold text, and why.
TEST_F(TableText, TellsWhyALineWillDoNothing) {
    using interpreter::IdleLine;
    // The bytes ` and { stand just before a and just after z, so they test both ends of the
    // variable range. Only a TAB splits tokens, so "PRINT a" is one token with a blank in it. In a
    // LET, tokens 2, 4 and 6 must be variables and token 5 an operator.
    const struct {
        const char* text;
        // The reason none covers lines that work and also lines with no text at all, such as five
        // TABs. PRINT with bee is fine because only its first letter counts.
        IdleLine why;
    } rows[] = {{"INPUT\ta", IdleLine::none},
                {"END", IdleLine::none},
                {"", IdleLine::none},
                {"\t\t\t\t\t", IdleLine::none},
                {"PRINT\tbee", IdleLine::none},
                {"LET\tc\tx\ta\t/\tz", IdleLine::none},
                {"\tx", IdleLine::begins_with_tab},
                {"\t\t\t\t\tx", IdleLine::begins_with_tab},
                {"PRNT\ta", IdleLine::not_a_keyword},
                {"print\ta", IdleLine::not_a_keyword},
                {"PRINT a", IdleLine::blank_in_keyword},
                {"\xEF\xBB\xBFPRINT\ta", IdleLine::byte_order_mark},
                {"INPUT\ta\rPRINT\tb", IdleLine::lone_carriage_return},
                {"END\t\r\tx", IdleLine::lone_carriage_return},
                {"INPUT\t{", IdleLine::no_variable_to_read},
                {"PRINT", IdleLine::no_variable},
                {"PRINT\t`", IdleLine::no_variable},
                {"LET\tc\t=\ta\t%\tb", IdleLine::no_operator},
                {"LET\tc\t=\ta\t\tb", IdleLine::no_operator},
                {"LET\tA\t=\ta\t+\tb", IdleLine::no_variable},
                {"LET\tc\t=\t{\t+\tb", IdleLine::no_variable},
                {"LET\tc\t=\ta\t*", IdleLine::no_variable}};
    for (const auto& row : rows) {
        interpreter::empty_program_table();
        const std::string text = row.text;
        ASSERT_EQ(interpreter::parse_table_text(text.data(), text.size()).kind, Kind::none);
        EXPECT_EQ(interpreter::idle_line(1), row.why) << row.text;
    }
    // A byte-order mark only begins the file.
    interpreter::empty_program_table();
    const std::string later = "END\n\xEF\xBB\xBFPRINT\ta";
    ASSERT_EQ(interpreter::parse_table_text(later.data(), later.size()).kind, Kind::none);
    EXPECT_EQ(interpreter::idle_line(2), IdleLine::not_a_keyword);
}

// The token a warning shows is the one at fault; a table has END or not.
TEST_F(TableText, ShowsTheTokenAtFaultAndFindsEnd) {
    // The token shown comes from a different position by fault: the first for a bad keyword, the
    // fifth for an operator, the sixth for the last operand. A lone CR stays inside its token,
    // which is shown whole.
    const struct {
        const char* text;
        const char* shown;
    } rows[] = {{"PRNT\ta", "PRNT"}, {"LET\tc\t=\ta\t%\tb", "%"}, {"LET\tc\t=\ta\t+\t~", "~"}, {"INPUT\tA", "A"},
                {"INPUT\ta\rPRINT", "a\rPRINT"}};
    for (const auto& row : rows) {
        interpreter::empty_program_table();
        const std::string text = row.text;
        ASSERT_EQ(interpreter::parse_table_text(text.data(), text.size()).kind, Kind::none);
        std::string_view token;
        interpreter::idle_line(1, token);
        EXPECT_EQ(token, row.shown) << row.text;
        EXPECT_FALSE(interpreter::has_end()) << row.text;
    }
    interpreter::empty_program_table();
    const std::string with_end = "PRINT\ta\n\n\nEND\n";
    ASSERT_EQ(interpreter::parse_table_text(with_end.data(), with_end.size()).kind, Kind::none);
    EXPECT_TRUE(interpreter::has_end());
}

TEST_F(TableText, ReleaseEmptiesEveryCell) {
    static const std::string text = "PRINT\tz\n";
    ASSERT_EQ(interpreter::parse_table_text(text.data(), text.size()).kind, Kind::none);
    interpreter::empty_program_table();
    // Both bounds are inclusive because token_at counts from 1. The walk covers the whole table,
    // not just the two cells that were filled.
    for (int line = 1; line <= interpreter::line_count; ++line) {
        for (int position = 1; position <= interpreter::tokens_per_line; ++position) {
            EXPECT_TRUE(interpreter::tokens_equal(token_at(line, position), ""));
        }
    }
}

// A variable has a number from 1 to 26. Other first bytes are not refused but give a number
// outside that range, and an empty token gives 0, so a range check is enough to tell them apart.
TEST(VariableNumber, CountsFromTheFirstByteOnly) {
    EXPECT_EQ(interpreter::variable_number("a"), 1);
    EXPECT_EQ(interpreter::variable_number("z"), 26);
    EXPECT_EQ(interpreter::variable_number("abc"), 1);
    EXPECT_EQ(interpreter::variable_number("c7"), 3);
    EXPECT_EQ(interpreter::variable_number(""), 0);
    EXPECT_LT(interpreter::variable_number("A"), 1);
    EXPECT_GT(interpreter::variable_number("{"), 26);
    // The byte must count as 255: read as a signed char it would be -1 and fall below the range
    // instead of above it.
    EXPECT_GT(interpreter::variable_number("\xFF"), 26);
}

}  // namespace
