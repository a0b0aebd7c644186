#include "console/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/command_output.h"
#include "console/lineinfo/lineinfo.h"
#include "tests/common/scripted_platform.h"

namespace {

// The fixture's first symbol whose name begins with prefix, or 0.
std::uint64_t symbol_address(const std::string& prefix) {
    std::istringstream lines(testing_support::command_output("nm " + std::string(DWARF4_FIXTURE)));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, symbol;
        // An undefined symbol has no address column, so its line yields two fields and is passed
        // over. nm sorts by name, which puts a symbol named just "f" ahead of longer names that
        // begin with f.
        if (fields >> address >> type >> symbol && symbol.rfind(prefix, 0) == 0) return std::stoull(address, nullptr, 16);
    }
    return 0;
}

// The first size bytes of a file, as the image's headers in memory.
std::string leading_bytes(const std::string& path, std::size_t size) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(size, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file shorter than size gives just the bytes it has, and one that cannot be opened gives an
    // empty string.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

class BacktraceLine : public testing::Test {
protected:
    void SetUp() override {
        testing_support::scripted::reset();
        testing_support::scripted::state().module_path = DWARF4_FIXTURE;
        // With the image at 0, the addresses nm prints serve unchanged as run-time addresses.
        testing_support::scripted::state().image_start = 0;  // the fixture is position-independent
        testing_support::scripted::state().headers = leading_bytes(DWARF4_FIXTURE, 1024);
    }
    // The line in the form detailed asks for; detailed is cleared, as the
    // exit sequence clears it, when the information is unreadable.
    std::string line(std::uintptr_t address, bool& detailed) {
        // One byte more than the longest line, for the closing NUL, which result.length does not
        // count.
        char text[console::max_backtrace_line + 1];
        const console::BacktraceLine result = console::format_backtrace_line(
            text, address, detailed ? console::BacktraceForm::detailed : console::BacktraceForm::plain);
        EXPECT_EQ(result.length, std::string(text).size());
        // Only ever cleared here, never set, so a caller that passes the same variable again keeps
        // getting plain lines.
        if (result.information_unreadable) detailed = false;
        return text;
    }
};

TEST_F(BacktraceLine, DetailedNamesRoutineLineAndFile) {
    const std::uint64_t main_address = symbol_address("main");
    ASSERT_NE(main_address, 0u);
    bool detailed = true;
    // Four bytes past the symbol, so the address is inside the routine and not at its entry.
    const std::string text = line(main_address + 4, detailed);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08llX", static_cast<unsigned long long>(main_address + 4));
    const std::string start = std::string("  $") + digits + "  main,  line ";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    EXPECT_NE(text.find(" of tests/unit/fixtures/dwarf4_program.cpp"), std::string::npos) << text;
    EXPECT_TRUE(detailed);
}

// An image the loader moved (a position-independent program) is named by
// its file's addresses: the line shows the address its file gives, and the
// lookup finds the same routine there.
TEST_F(BacktraceLine, AMovedImageShowsItsFilesAddresses) {
    const std::uint64_t main_address = symbol_address("main");
    ASSERT_NE(main_address, 0u);
    const std::uintptr_t bias = 0x10000000;
    testing_support::scripted::state().image_start = bias;
    testing_support::scripted::state().load_bias = bias;
    bool detailed = true;
    const std::string text = line(bias + main_address + 4, detailed);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08llX", static_cast<unsigned long long>(main_address + 4));
    const std::string start = std::string("  $") + digits + "  main,  line ";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    detailed = false;
    EXPECT_EQ(line(bias + main_address + 4, detailed), std::string("  $") + digits);
}

TEST_F(BacktraceLine, ARoutineOfOneLetterIsNamed) {
    bool detailed = true;
    const std::string text = line(symbol_address("f") + 1, detailed);
    EXPECT_NE(text.find("  f,  line "), std::string::npos) << text;
}

TEST_F(BacktraceLine, ASourceFileOfOneLetterIsNamed) {
    bool detailed = true;
    const std::string text = line(symbol_address("g") + 1, detailed);
    const std::string named = "  g,  line 1 of x";  // the line's end
    // The size check keeps the subtraction from wrapping: a text shorter than the expected ending
    // is compared whole and fails with its content shown, where substr would throw.
    EXPECT_EQ(text.substr(text.size() >= named.size() ? text.size() - named.size() : 0), named) << text;
}

TEST_F(BacktraceLine, ALineOfTenDigitsIsWritten) {
    bool detailed = true;
    const std::string text = line(symbol_address("h") + 1, detailed);
    const std::string named = "  h,  line 2147483000 of y";  // the line's end
    EXPECT_EQ(text.substr(text.size() >= named.size() ? text.size() - named.size() : 0), named) << text;
}

TEST_F(BacktraceLine, PlainIsTheAddressAlone) {
    bool detailed = false;
    EXPECT_EQ(line(0x0040ABCD, detailed), "  $0040ABCD");
    // Only the low 32 bits are written: 0x12345678ABCDEF01 gives ABCDEF01.
    EXPECT_EQ(line(0x12345678ABCDEF01u, detailed), "  $ABCDEF01");
}

TEST_F(BacktraceLine, IsCutAt255Characters) {
    const std::uint64_t long_routine = symbol_address("a_routine_whose_name");
    ASSERT_NE(long_routine, 0u);
    bool detailed = true;
    const std::string text = line(long_routine + 1, detailed);
    EXPECT_EQ(text.size(), 255u);
    // The address part takes 11 characters (two spaces, the dollar sign and eight digits), so the
    // name with its two leading spaces starts at index 11.
    EXPECT_EQ(text.substr(11, 22), "  a_routine_whose_name");
}

// A name that has come to mean another file: its lines would be another
// program's, so none are given.
TEST_F(BacktraceLine, AFileThatIsNotTheRunningImageTurnsLinesPlainForGood) {
    const std::uint64_t main_address = symbol_address("main");
    // The first byte, one within and the last of the 1024: a single changed bit at any of these
    // must be enough to reject the file.
    for (const std::size_t changed : {std::size_t{0}, std::size_t{200}, std::size_t{1023}}) {
        // Restores the headers, so that each round differs from the file in one byte only.
        testing_support::scripted::state().headers = leading_bytes(DWARF4_FIXTURE, 1024);
        testing_support::scripted::state().headers[changed] ^= 1;
        bool detailed = true;
        EXPECT_EQ(line(main_address + 4, detailed).find("main"), std::string::npos) << changed;
        EXPECT_FALSE(detailed);
    }
    // Having no header bytes to compare counts as a mismatch too, not as a match of nothing.
    testing_support::scripted::state().headers.clear();
    bool detailed = true;
    EXPECT_EQ(line(main_address + 4, detailed).find("main"), std::string::npos);
    EXPECT_FALSE(detailed);
}

TEST_F(BacktraceLine, AFileThatCannotBeReadTurnsLinesPlainForGood) {
    testing_support::scripted::state().module_path = "/nonexistent/program";
    bool detailed = true;
    EXPECT_EQ(line(0x401000, detailed), "  $00401000");
    EXPECT_FALSE(detailed);
}

// The lookup's own answers where the platform finds no file, another file
// or none of the program's code at the address.
TEST_F(BacktraceLine, TheLookupSaysWhyItFoundNothing) {
    // The steps below build on each other: the headers stay altered once the path is changed, so
    // no_file is the answer even though they would not match either.
    console::lineinfo::Location location;
    EXPECT_EQ(console::lineinfo::look_up(symbol_address("main") + 4, location), console::lineinfo::Lookup::done);
    testing_support::scripted::state().headers[0] ^= 1;
    EXPECT_EQ(console::lineinfo::look_up(symbol_address("main") + 4, location), console::lineinfo::Lookup::not_the_running_image);
    testing_support::scripted::state().module_path = "/nonexistent/program";
    EXPECT_EQ(console::lineinfo::look_up(0x401000, location), console::lineinfo::Lookup::no_file);
    testing_support::scripted::state().module_path.clear();
    EXPECT_EQ(console::lineinfo::look_up(0x401000, location), console::lineinfo::Lookup::not_the_programs_code);
    // Nothing to look at is no sign of unreadable information.
    bool detailed = true;
    EXPECT_EQ(line(0x401000, detailed), "  $00401000");
    // Detailed lines stay on here, unlike after a missing or mismatched file, so later addresses
    // can still be looked up.
    EXPECT_TRUE(detailed);
}

// The program file is closed again after every lookup, whatever it found.
TEST_F(BacktraceLine, EveryLookupClosesTheFileItOpened) {
    const auto open_descriptors = [] {
        // Listing the directory opens a descriptor of its own, which is counted both before and
        // after and so cancels out.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = open_descriptors();
    bool detailed = true;
    line(symbol_address("main") + 4, detailed);
    testing_support::scripted::state().headers[0] ^= 1;
    // This asks for a detailed line again only because the first lookup succeeded and left
    // detailed set; a plain one would not exercise the mismatch path.
    line(symbol_address("main") + 4, detailed);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
