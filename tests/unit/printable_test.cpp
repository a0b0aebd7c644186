// What is printable, byte by byte at every edge of the ranges: ASCII's
// controls and DEL, UTF-8's lead and continuation bytes, the C1 controls,
// overlong forms, surrogates, the end of Unicode, and cut sequences.
#include "console/text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Character {
    std::string bytes;
    std::size_t length;  // of the printable character at the start; 0 for none
};

TEST(Printable, TellsEachCharacterAtItsEdges) {
    const Character rows[] = {
        {"\x1f", 0}, {" ", 1}, {"~", 1}, {"\x7f", 0}, {"\x80", 0}, {"\xbf", 0}, {"\xc0\x80", 0}, {"\xc1\xbf", 0},
        {"\xc2\x80", 0}, {"\xc2\x9f", 0}, {"\xc2\xa0", 2}, {"\xc2\xbf", 2}, {"\xc3\x80", 2}, {"\xc3\x7f", 0},
        {"\xc3\xc0", 0}, {"\xdf\xbf", 2}, {"\xdf", 0}, {"\xe0\x9f\xbf", 0}, {"\xe0\xa0\x80", 3}, {"\xe1\x80\x80", 3},
        {"\xec\xbf\xbf", 3}, {"\xed\x9f\xbf", 3}, {"\xed\xa0\x80", 0}, {"\xee\x80\x80", 3}, {"\xef\xbf\xbf", 3},
        {"\xe2\x82", 0}, {"\xe2\x82\x7f", 0}, {"\xe2\x82\xc0", 0}, {"\xf0\x8f\xbf\xbf", 0}, {"\xf0\x90\x80\x80", 4},
        {"\xf3\xbf\xbf\xbf", 4}, {"\xf4\x8f\xbf\xbf", 4}, {"\xf4\x90\x80\x80", 0}, {"\xf5\x80\x80\x80", 0},
        {"\xff", 0}, {"\xf0\x90\x80", 0}, {"\xf0\x90\x80\x7f", 0}};
    for (const Character& row : rows) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(row.bytes.data());
        EXPECT_EQ(console::text::printable_character(bytes, row.bytes.size()), row.length) << testing::PrintToString(row.bytes);
    }
    EXPECT_EQ(console::text::printable_character(reinterpret_cast<const unsigned char*>("a"), 0), 0u);
}

TEST(Printable, AWholeTextIsPrintableOnlyWhereEveryCharacterIs) {
    EXPECT_TRUE(console::text::is_printable(""));
    EXPECT_TRUE(console::text::is_printable("main"));
    EXPECT_TRUE(console::text::is_printable("f\xc3\xa9 \xe2\x82\xac"));
    EXPECT_FALSE(console::text::is_printable("main\x1b"));
    EXPECT_FALSE(console::text::is_printable("\x1b" "main"));  // its first character alone
    EXPECT_FALSE(console::text::is_printable("\xc2\x9b" "1m"));
    EXPECT_FALSE(console::text::is_printable("f\xc3"));
}

}  // namespace
