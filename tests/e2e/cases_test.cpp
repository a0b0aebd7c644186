// End-to-end cases as data: the table (empty for the built-in program), the
// bytes on standard input, the bytes expected on standard output, the exit
// status. Each runs with files and with pipes on both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <regex>
#include <iterator>

#include <string>
#include <tuple>

#include "tests/common/expected.h"
#include "tests/e2e/target.h"
#include "tests/e2e/terminal.h"

namespace {

using testing_support::report;

struct Case {
    const char* name;
    std::string table;
    std::string input;
    std::string output;
    int status;
};

const std::string ready = "\r\nREADY\r\n";
std::string sum(const std::string& printed) { return "??" + printed + "\r\n" + ready; }

// Reads a and b, prints a+b, a-b, a*b, a/b.
const std::string arithmetic =
    "INPUT\ta\nINPUT\tb\n"
    "LET\tc\t=\ta\t+\tb\nPRINT\tc\n"
    "LET\tc\t=\ta\t-\tb\nPRINT\tc\n"
    "LET\tc\t=\ta\t*\tb\nPRINT\tc\n"
    "LET\tc\t=\ta\t/\tb\nPRINT\tc\nEND\n";
std::string four(const char* a, const char* b, const char* c, const char* d) {
    return std::string("??") + a + "\r\n" + b + "\r\n" + c + "\r\n" + d + "\r\n" + ready;
}

std::string thirty_two_lines(const std::string& line, const std::string& last) {
    std::string table;
    for (int i = 1; i < 32; ++i) table += line + "\n";
    return table + last + "\n";
}

// Rows about reading and writing: each runs over every mix of files and
// pipes.
const Case channel_cases[] = {
    {"builtin", "", "3\n4\n", sum("7"), 0},
    {"blank_lines_passed_over", "", "\n\n  \t 3\n\r\n\t\n4\n", sum("7"), 0},
    {"crlf_lines", "", "3\r\n4\r\n", sum("7"), 0},
    {"lone_cr_lines", "", "3\r4\r", sum("7"), 0},
    {"input_ends_at_once", "", "", sum("0"), 0},
    {"no_final_line_end", "", "7", sum("7"), 0},
    {"final_wait_takes_a_line", "", "3\n4\nmore\n", sum("7"), 0},
    {"byte_26_after_digits", "", "42\x1a\n9\n", sum("42"), 0},
    {"byte_26_first", "", "\x1a" "5\n", sum("0"), 0},
    {"long_line_after_number", "", "3 " + std::string(5000, 'x') + "\n4\n", sum("7"), 0},
    {"word_at_first_prompt", "", "abc\n", "?" + report(106), 106},
    {"word_at_second_prompt", "", "3\nabc\n", "??" + report(106), 106},
    {"text_cut_at_255", "", "1" + std::string(299, '0') + "\n4\n", "?" + report(106), 106},
    {"division_by_zero", arithmetic, "7\n0\n", "??7\r\n7\r\n0\r\n" + report(200), 200},
    {"output_beyond_one_buffer", thirty_two_lines("PRINT\tq", "END"),
     "", [] { std::string s; for (int i = 0; i < 31; ++i) s += "0\r\n"; return s + ready; }(), 0},
    {"no_end_line", "PRINT\ta\n", "", "0\r\n" + report(201), 201},
    // 1 + 13 * 19 bytes are waiting when the 20th number comes: it is split
    // across the buffer's end, and 391 bytes in all are more than a buffer.
    {"numbers_across_the_buffers_end", "INPUT\tq\n" + thirty_two_lines("PRINT\tq", "END").substr(sizeof "PRINT\tq\n" - 1),
     "-2147483648\n", [] { std::string s = "?"; for (int i = 0; i < 30; ++i) s += "-2147483648\r\n"; return s + ready; }(),
     0},
};

// Rows about the number syntax and the statements: files are enough.
const Case cases[] = {
    // The built-in program and the input syntax.
    {"wraps", "", "2147483647\n1\n", sum("-2147483648"), 0},
    {"zero_sum", "", "-5\n5\n", sum("0"), 0},
    {"rest_of_line_discarded", "", "12 34\n5\n", sum("17"), 0},
    {"prefixes", "", "$1F\n0x1F\n", sum("62"), 0},
    {"prefixes_x_and_negative_hex", "", "x1F\n-$10\n", sum("15"), 0},
    {"binary_and_octal", "", "%101\n&17\n", sum("20"), 0},
    {"hex_patterns_wrap", "", "$FFFFFFFF\n$80000000\n", sum("2147483647"), 0},
    {"signs_and_zeros", "", "+5\n-0\n", sum("5"), 0},
    {"leading_zeros_and_minimum", "", "007\n-2147483648\n", sum("-2147483641"), 0},
    {"decimal_out_of_range", "", "2147483648\n", "?" + report(106), 106},
    {"negative_out_of_range", "", "3\n-2147483649\n", "??" + report(106), 106},
    {"digits_then_letters", "", "12abc\n", "?" + report(106), 106},
    {"trailing_dot", "", "5.\n", "?" + report(106), 106},
    {"exponent", "", "1e3\n", "?" + report(106), 106},
    {"lone_dollar", "", "$\n", "?" + report(106), 106},
    {"lone_minus", "", "-\n", "?" + report(106), 106},
    {"empty_hex", "", "0x\n", "?" + report(106), 106},
    {"octal_digit_8", "", "&8\n", "?" + report(106), 106},
    {"binary_digit_2", "", "%2\n", "?" + report(106), 106},
    {"byte_160_is_not_blank", "", "\xA0" "5\n", "?" + report(106), 106},
    {"zeros_cut_at_255_still_read_as_0", "", std::string(300, '0') + "\n4\n", sum("4"), 0},
    // Statements and operators on other tables.
    {"end_only", "END\n", "", ready, 0},
    {"first_line_end_runs_alone", "END\nPRINT\ta\n", "", ready, 0},
    {"keywords_are_case_sensitive", "input\ta\nPrint\ta\nEND\n", "5\n", ready, 0},
    {"unset_variable_is_zero", "INPUT\tz\nPRINT\tz\nPRINT\ty\nEND\n", "5\n", "?5\r\n0\r\n" + ready, 0},
    {"first_letter_names_the_variable", "INPUT\tcat\nPRINT\tc7\nEND\n", "9\n", "?9\r\n" + ready, 0},
    {"operators", arithmetic, "7\n2\n", four("9", "5", "14", "3"), 0},
    {"operators_negative_dividend", arithmetic, "-7\n2\n", four("-5", "-9", "-14", "-3"), 0},
    {"operators_negative_divisor", arithmetic, "7\n-2\n", four("5", "9", "-14", "-3"), 0},
    {"operators_wrap_high", arithmetic, "2147483647\n2\n", four("-2147483647", "2147483645", "-2", "1073741823"), 0},
    {"operators_wrap_low", arithmetic, "-2147483648\n1\n",
     four("-2147483647", "2147483647", "-2147483648", "-2147483648"), 0},
    {"product_low_bits", arithmetic, "65536\n65536\n", four("131072", "0", "0", "1"), 0},
    {"unknown_operator_stores_nothing", "INPUT\ta\nLET\ta\t=\ta\t%\ta\nPRINT\ta\nEND\n", "5\n", "?5\r\n" + ready, 0},
    {"token_3_is_never_examined", "INPUT\ta\nINPUT\tb\nLET\tc\tx\ta\t+\tb\nPRINT\tc\nEND\n", "3\n4\n", sum("7"), 0},
    {"target_may_be_an_operand", "INPUT\ta\nLET\ta\t=\ta\t+\ta\nPRINT\ta\nEND\n", "21\n", "?42\r\n" + ready, 0},
    {"empty_lines_do_nothing", "\n\nINPUT\ta\n\nPRINT\ta\nEND\n", "8\n", "?8\r\n" + ready, 0},
    {"end_on_line_32", thirty_two_lines("", "END"), "", ready, 0},
    {"empty_table", "\n", "", report(201), 201},
    {"upper_case_variable", "PRINT\tA\nEND\n", "", report(201), 201},
    {"empty_variable_token", "INPUT\t\nEND\n", "5\n", "?" + report(201), 201},
    {"bad_operand", "LET\tc\t=\tA\t+\tb\nEND\n", "", report(201), 201},
    {"bad_target", "LET\t{\t=\ta\t+\tb\nEND\n", "", report(201), 201},
    {"unknown_operator_touches_no_variable", "LET\tA\t=\t\t%\t~\nEND\n", "", ready, 0},
    {"read_error_comes_before_the_variable", "INPUT\tA\nEND\n", "x\n", "?" + report(106), 106},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

enum class Channels { files, pipes, file_to_pipe, pipe_to_file };

class Cases : public testing::TestWithParam<std::tuple<Case, Channels>> {};

TEST_P(Cases, OutputAndStatusAreExact) {
    const auto& [c, channels] = GetParam();
    const bool pipe_in = channels == Channels::pipes || channels == Channels::pipe_to_file;
    const bool pipe_out = channels == Channels::pipes || channels == Channels::file_to_pipe;
    const e2e::Result result = e2e::run(e2e::program_run(c.table, c.input, pipe_in ? e2e::Source::pipe : e2e::Source::file,
                                                         pipe_out ? e2e::Sink::pipe : e2e::Sink::file));
    EXPECT_EQ(result.status, c.status) << e2e::describe(result);
    EXPECT_EQ(result.signal, 0);
    // Nothing on standard error but the table variant's warnings of lines
    // that do nothing and, for a run that stops, the line of the table it
    // stopped in with its error.
    static const std::regex warnings("([^\n]+(:[0-9]+)?: warning: [^\n]*\n)*([^\n]+: run-time error ([0-9]+)\n)?");
    std::smatch parts;
    const std::string errors = std::regex_replace(result.errors, std::regex("\r"), "");
    EXPECT_TRUE(std::regex_match(errors, parts, warnings)) << result.errors;
    const bool stopped = !c.table.empty() && c.status != 0;
    EXPECT_EQ(parts[4].matched ? std::stoi(parts[4]) : 0, stopped ? c.status : 0) << result.errors;
    if (c.table.empty()) {
        EXPECT_EQ(result.errors, "");
    }
    EXPECT_TRUE(testing_support::matches(c.output, result.output)) << "expected:\n" << c.output << "\nactual:\n" << result.output;
}

std::string case_name(const testing::TestParamInfo<Cases::ParamType>& info) {
    static const char* channel_names[] = {"files", "pipes", "file_to_pipe", "pipe_to_file"};
    return std::string(std::get<0>(info.param).name) + "_" + channel_names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Channels, Cases,
                         testing::Combine(testing::ValuesIn(channel_cases),
                                          testing::Values(Channels::files, Channels::pipes, Channels::file_to_pipe,
                                                          Channels::pipe_to_file)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Files, Cases, testing::Combine(testing::ValuesIn(cases), testing::Values(Channels::files)),
                         case_name);

// Standard error's line end: a Windows program writes it in text mode.
std::string error_line_end() { return e2e::target().windows ? "\r\n" : "\n"; }

using e2e::table_path;

// What the variant cannot take it refuses as a compiler would, FILE:LINE:
// what is wrong, in one line on standard error, with status 2.
TEST(TableVariant, RefusesATableItCannotUseWithOneLineAndStatus2) {
    e2e::Run missing = e2e::program_run("END\n", "");
    missing.environment.back() = "MINIBASIC_TABLE=" + std::string(e2e::target().windows ? "Z:" : "") + "/nonexistent/table";
    e2e::Run unset = e2e::program_run("END\n", "");
    unset.environment.pop_back();
    e2e::Run empty = e2e::program_run("END\n", "");
    empty.environment.back() = "MINIBASIC_TABLE=";
    e2e::Run folder = e2e::program_run("END\n", "");
    folder.environment.back() = "MINIBASIC_TABLE=" + std::string(e2e::target().windows ? "Z:" : "") + "/";
    // A path longer than any file system takes still fits the setting.
    e2e::Run long_path = e2e::program_run("END\n", "");
    long_path.environment.back() = "MINIBASIC_TABLE=" + std::string(e2e::target().windows ? "Z:" : "") + "/" + std::string(12000, 'x');
    // A path of one letter is a path: it names a file beside the run.
    e2e::Run one_letter = e2e::program_run("END\n", "");
    one_letter.environment.back() = "MINIBASIC_TABLE=x";
    std::string too_many;
    for (int i = 0; i < 33; ++i) too_many += "END\n";
    const struct {
        e2e::Run request;
        std::string native_message;  // after the file's name
        std::string wine_message;    // Wine's own words where they differ
    } rows[] = {
        {missing, ": error: cannot open the table: No such file or directory", ": error: cannot open the table: "},
        {unset, "minibasic-table: error: MINIBASIC_TABLE names no table file", ""},
        {empty, "minibasic-table: error: MINIBASIC_TABLE names no table file", ""},
        {folder, ": error: cannot open the table: Is a directory", ": error: cannot open the table: "},
        {long_path, ": error: cannot open the table: File name too long", ": error: cannot open the table: "},
        {one_letter, ": error: cannot open the table: No such file or directory", ": error: cannot open the table: "},
        {e2e::program_run(too_many, ""), ":33: error: a 33rd line: the table holds 32", ""},
        {e2e::program_run("END\n\na\tb\tc\td\te\tf\tg\n", ""), ":3: error: a 7th token: a line holds 6", ""},
        {e2e::program_run(std::string(70000, 'x'), ""), ": error: more than 65536 bytes, the most a table file may hold", ""},
    };
    for (const auto& row : rows) {
        const e2e::Result result = e2e::run(row.request);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        const std::string message = table_path(row.request) + row.native_message + error_line_end();
        if (table_path(row.request).empty()) {
            EXPECT_EQ(result.errors, row.native_message + error_line_end());
            continue;
        }
        if (e2e::target().windows && !row.wine_message.empty()) {
            // Windows words it in its own way; the cause still follows.
            EXPECT_EQ(result.errors.rfind(table_path(row.request) + row.wine_message, 0), 0u) << result.errors;
            EXPECT_GT(result.errors.size(), table_path(row.request).size() + row.wine_message.size() + 1) << result.errors;
            EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
        } else {
            EXPECT_EQ(result.errors, message);
        }
    }
}

// A setting longer than any path a table may have is refused as what it is,
// not as no setting.
TEST(TableVariant, RefusesASettingLongerThanAnyTablesPath) {
    if (e2e::target().windows) GTEST_SKIP() << "Windows caps a setting at 32,767 units, below the variant's room";
    for (const std::size_t length : {std::size_t{98301}, std::size_t{98302}}) {
        e2e::Run request = e2e::program_run("END\n", "");
        request.environment.back() = "MINIBASIC_TABLE=/" + std::string(length - 1, 'x');
        const e2e::Result result = e2e::run(request);
        EXPECT_EQ(result.status, 2) << e2e::describe(result);
        const std::string expected = length <= 98301
                                         ? "/" + std::string(length - 1, 'x') + ": error: cannot open the table: File name too long\n"
                                         : "minibasic-table: error: MINIBASIC_TABLE is longer than a table's path may be (98,301 bytes)\n";
        EXPECT_EQ(result.errors, expected) << length;
    }
}

// A relative path that the setting holds but whose full form is longer than
// any path may be (on Windows 32,767 units, with the folder the run is in)
// is refused as too long, in the system's own words for that.
TEST(TableVariant, APathTooLongInItsFullFormIsRefusedAsThat) {
    e2e::Run request = e2e::program_run("END\n", "");
    request.environment.back() = "MINIBASIC_TABLE=" + std::string(32765, 'x');
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 2);
    const std::string words = e2e::target().windows ? "File name is too long" : "File name too long";
    EXPECT_TRUE(result.errors == std::string(32765, 'x') + ": error: cannot open the table: " + words + error_line_end())
        << result.errors.substr(32765);
}

// A table whose calls fail is refused with the system's words for the
// failure: strace makes a call on the table's descriptor fail, its read
// (EIO), or its status (EPERM, as a seccomp rule that denies fstat would).
TEST(TableVariant, ATableWhoseCallsFailIsRefusedWithTheSystemsWords) {
    INJECTIONS_ONLY();
    const struct {
        const char* injection;
        const char* refusal;  // after the file's name
    } rows[] = {{"read:error=EIO", ": error: cannot read the table: Input/output error\n"},
                {"%fstat:error=EPERM", ": error: cannot open the table: Operation not permitted\n"}};
    for (const auto& row : rows) {
        const e2e::Run request = e2e::program_run("END\n", "");
        const std::string path = table_path(request);
        const e2e::Result result = e2e::run(e2e::with_injections(request, {row.injection}, path));
        EXPECT_EQ(result.status, 2) << e2e::describe(result);
        EXPECT_EQ(result.errors, path + row.refusal);
    }
}

// The longest path, every byte of it a control byte, is shown whole in the
// refusal, each byte as \xNN, with the refusal's words after it.
TEST(TableVariant, TheLongestPathOfControlBytesIsShownWhole) {
    if (e2e::target().windows) GTEST_SKIP() << "Windows caps a setting at 32,767 units, below the variant's room";
    e2e::Run request = e2e::program_run("END\n", "");
    request.environment.back() = "MINIBASIC_TABLE=" + std::string(98301, '\x01');
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 2) << e2e::describe(result);
    std::string shown;
    for (int i = 0; i < 98301; ++i) shown += "\\x01";
    EXPECT_EQ(result.errors, shown + ": error: cannot open the table: File name too long\n");
}

// Runs the variant with the FIFO at fifo as its table, which feed writes in
// a thread of its own while the run reads it; the FIFO is gone after.
e2e::Result run_on_fifo(const std::string& fifo, const std::string& input, const std::function<void()>& feed) {
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "no FIFO at " << fifo;
        return {};
    }
    std::thread writer(feed);
    e2e::Run request = e2e::program_run("END\n", input);
    request.environment.back() = "MINIBASIC_TABLE=" + fifo;
    const e2e::Result result = e2e::run(request);
    writer.join();
    ::unlink(fifo.c_str());
    return result;
}

// A table that is a stream is read to its end, as a file is: a FIFO (what
// the shell's <(...) gives), and /dev/null, the empty table, which runs
// past its last line.
TEST(TableVariant, ATableThatIsAStreamIsReadToItsEnd) {
    if (e2e::target().windows) GTEST_SKIP() << "a Unix FIFO is no file Wine's programs open";
    const std::string fifo = e2e::scratch_path("table.fifo");
    const e2e::Result result = run_on_fifo(fifo, "6\n7\n\n", [&] {
        std::ofstream out(fifo);
        out << "INPUT\ta\nINPUT\tb\nLET\tc\t=\ta\t*\tb\nPRINT\tc\nEND\n";
    });
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "??42\r\n\r\nREADY\r\n");
    EXPECT_EQ(result.errors, "");

    e2e::Run empty = e2e::program_run("END\n", "");
    empty.environment.back() = "MINIBASIC_TABLE=/dev/null";
    const e2e::Result nothing = e2e::run(empty);
    EXPECT_EQ(nothing.status, 201) << e2e::describe(nothing);
    EXPECT_EQ(nothing.errors, "/dev/null: warning: no line is END: the run goes past the last line and stops with run-time error 201\n"
                              "/dev/null: run-time error 201\n");
}

// On Windows a path already in the long form (\\?\...) is taken as it is,
// and so is a device's (\\.\NUL: the empty table, read to its end).
TEST(TableVariant, AWindowsPathInTheLongOrTheDeviceFormIsTakenAsItIs) {
    if (!e2e::target().windows) GTEST_SKIP() << "the \\\\?\\ and \\\\.\\ forms are Windows paths";
    e2e::Run request = e2e::program_run("INPUT\ta\nPRINT\ta\nEND\n", "5\n");
    std::string& setting = request.environment.back();
    setting = "MINIBASIC_TABLE=\\\\?\\" + e2e::windows_path(table_path(request).substr(2));
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "?5\r\n\r\nREADY\r\n");

    e2e::Run device = e2e::program_run("END\n", "");
    device.environment.back() = "MINIBASIC_TABLE=\\\\.\\NUL";
    const e2e::Result nothing = e2e::run(device);
    EXPECT_EQ(nothing.status, 201) << e2e::describe(nothing);
    EXPECT_EQ(nothing.errors.find("\\\\.\\NUL: warning: no line is END"), 0u) << nothing.errors;
}

// A table whose path is longer than the program's own: the report of a run
// that stops still reads the program's lines (on Windows both paths are made
// in the same static room, the longer first).
TEST(TableVariant, ALongTablePathLeavesTheReportItsLines) {
    const std::string folder = e2e::scratch_path(std::string(150, 'd'));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string table = folder + "/" + std::string(100, 't') + ".tbl";
    std::ofstream(table) << "INPUT\ta\nINPUT\tb\nLET\tc\t=\ta\t/\tb\nPRINT\tc\nEND\n";
    e2e::Run request = e2e::program_run("END\n", "3\n0\n");
    request.environment.back() = "MINIBASIC_TABLE=" + (e2e::target().windows ? e2e::windows_path(table) : table);
    const e2e::Result result = e2e::run(request);
    ::unlink(table.c_str());
    ::rmdir(folder.c_str());
    EXPECT_EQ(result.status, 200) << e2e::describe(result);
    EXPECT_NE(result.output.find("  main,  line "), std::string::npos) << result.output;
}

// A run of a table that stops with a run-time error says on standard error
// which line of the table it stopped in, FILE:LINE: run-time error N; where
// no line was running (past the last line, after END) it says FILE: alone.
// Standard output keeps its report.
TEST(TableVariant, ARunThatStopsNamesTheTableLineItStoppedIn) {
    const struct {
        std::string table;
        std::string input;
        int status;
        std::string where;  // after the file's name
    } rows[] = {
        {"INPUT\ta\nINPUT\tb\nLET\tc\t=\ta\t/\tb\nPRINT\tc\nEND\n", "3\n0\n", 200, ":3"},
        {"INPUT\ta\nEND\n", "abc\n", 106, ":1"},
        {"INPUT\ta\n\n\nPRINT\t{\nEND\n", "3\n", 201, ":4"},
        {"PRINT\ta\n", "", 201, ""},
        {std::string(31, '\n') + "PRINT\t{\n", "", 201, ":32"},
        {"INPUT\ta\nEND\n", "3\n4\n", 0, ""},
    };
    for (const auto& row : rows) {
        const e2e::Run request = e2e::program_run(row.table, row.input);
        const e2e::Result result = e2e::run(request);
        EXPECT_EQ(result.status, row.status) << e2e::describe(result);
        const std::string expected =
            row.status == 0 ? "" : table_path(request) + row.where + ": run-time error " + std::to_string(row.status) + error_line_end();
        // After whatever warnings the table gets, the stop is the last line.
        EXPECT_EQ(result.errors.substr(result.errors.size() - std::min(result.errors.size(), expected.size())), expected)
            << result.errors;
        EXPECT_EQ(expected.empty(), result.errors.empty()) << result.errors;
        if (row.status != 0) {
            EXPECT_NE(result.output.find("Runtime error " + std::to_string(row.status) + " at $"), std::string::npos) << result.output;
        }
    }
}

// With standard input closed the table takes descriptor 0: it is read all
// the same, and the run stops at the final wait's read of the closed input.
TEST(TableVariant, IsReadWithStandardInputClosed) {
    e2e::Run request = e2e::program_run("END\n", "");
    request.source = e2e::Source::closed;
    const e2e::Result result = e2e::run(request);
    const int status = e2e::target().windows ? 1 : 6;  // Wine's closed input reads with code 1
    EXPECT_EQ(result.status, status) << e2e::describe(result);
    EXPECT_EQ(result.errors, table_path(request) + ": run-time error " + std::to_string(status) + error_line_end());
}

// A line that will do nothing is warned of, FILE:LINE: warning: ..., and the
// run goes on exactly as the table says.
TEST(TableVariant, WarnsOfLinesThatDoNothingAndRunsThemAsTheyAre) {
    // Lines 31 and 32, the last, too; a keyword is shown up to its 40th byte.
    const std::string keyword_41 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNO";
    const e2e::Run request = e2e::program_run(
        "\xEF\xBB\xBFINPUT\ta\nPRNT\ta\nPRINT a\nprint\ta\nEND\n" + std::string(25, '\n') + keyword_41.substr(0, 39) + "\n" +
            keyword_41 + "\n",
        "5\n\n");
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "\r\nREADY\r\n");
    const std::string file = table_path(request);
    const std::string end = error_line_end();
    EXPECT_EQ(result.errors,
              file + ":1: warning: the file begins with a UTF-8 byte-order mark, so this line does nothing" + end +
              file + ":2: warning: 'PRNT' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end +
              file + ":3: warning: 'PRINT a' holds a blank where a TAB would end the keyword: the line does nothing" + end +
              file + ":4: warning: 'print' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end +
              file + ":31: warning: '" + keyword_41.substr(0, 39) + "' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end +
              file + ":32: warning: '" + keyword_41.substr(0, 40) + "' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end);
}

// A line that will stop the run, or do nothing for another reason than its
// keyword, is warned of too, as is a table without END; control bytes are
// shown escaped.
TEST(TableVariant, WarnsOfLinesThatStopTheRunOrDoNothing) {
    const e2e::Run request = e2e::program_run(
        "INPUT\ta\n\tPRINT\ta\nINPUT\tb\rPRINT\tb\nLET\tc\ta\t+\tb\nLET\tc\t=\ta\t+\tB\n\x01X\ta\nPRINT\ta\n", "5\n");
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 201) << e2e::describe(result);
    const std::string file = table_path(request);
    const std::string end = error_line_end();
    EXPECT_EQ(result.errors,
              file + ":2: warning: the line begins with a TAB, so its keyword is empty: the line does nothing" + end +
              file + ":3: warning: 'b\\x0dPRINT' holds a CR that ends no line: lines end at LF, so what follows it stays on this line" +
              end +
              file + ":4: warning: 'b' is no operator of LET (+ - * /): the line does nothing" + end +
              file + ":5: warning: 'B' names no variable (a to z): the run stops here with run-time error 201" + end +
              file + ":6: warning: '\\x01X' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end +
              file + ": warning: no line is END: the run goes past the last line and stops with run-time error 201" + end +
              file + ":5: run-time error 201" + end);
}

// A token is shown with every byte a terminal would take as a control (C0,
// DEL, C1 raw or in UTF-8) and every byte of no valid UTF-8 character as
// \xNN, both digits its own, and every other byte as it is, printable UTF-8
// too; a CR is found in a line's own tokens, the keyword among them, and in
// no other line's; an END on the last line is found.
TEST(TableVariant, ShowsControlsAndBytesOfNoCharacterEscapedAndNoOtherByte) {
    const std::string controls_41(41, '\x01');
    // é, CSI in UTF-8, CSI raw, NEL, an overlong /, a surrogate, ü, a cut €.
    const std::string utf8 = "\xc3\xa9\xc2\x9b\x9b\xc2\x85\xc0\xaf\xed\xa0\x80\xc3\xbc\xe2\x82";
    // A character the 40th byte cuts: its first byte shown escaped, none past it.
    const std::string cut = std::string(39, 'a') + "\xe2\x82\xac" + "b";
    const e2e::Run request = e2e::program_run(
        "\x1f~\x7f\x80\nEN\rD\n" + controls_41 + "\n" + utf8 + "\n" + cut + "\n" + std::string(26, '\n') + "END\n", "");
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    const std::string file = table_path(request);
    const std::string end = error_line_end();
    std::string shown_controls;
    for (int i = 0; i < 40; ++i) shown_controls += "\\x01";
    EXPECT_EQ(result.errors,
              file + ":1: warning: '\\x1f~\\x7f\\x80' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end +
              file + ":2: warning: 'EN\\x0dD' holds a CR that ends no line: lines end at LF, so what follows it stays on this line" +
              end +
              file + ":3: warning: '" + shown_controls + "' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end +
              file + ":4: warning: '\xc3\xa9\\xc2\\x9b\\x9b\\xc2\\x85\\xc0\\xaf\\xed\\xa0\\x80\xc3\xbc\\xe2\\x82' is no statement "
              "(INPUT, PRINT, LET, END): the line does nothing" + end +
              file + ":5: warning: '" + std::string(39, 'a') + "\\xe2' is no statement (INPUT, PRINT, LET, END): the line does nothing" + end);
}

// An INPUT into no variable stops the run once its number is read, and its
// warning says so: with a number, run-time error 201 there; with a word,
// the word's 106 first.
TEST(TableVariant, WarnsThatAnInputIntoNoVariableStopsOnceItsNumberIsRead) {
    const struct {
        const char* input;
        int status;
    } rows[] = {{"5\n", 201}, {"x\n", 106}};
    for (const auto& row : rows) {
        const e2e::Run request = e2e::program_run("INPUT\tA\nEND\n", row.input);
        const e2e::Result result = e2e::run(request);
        EXPECT_EQ(result.status, row.status) << e2e::describe(result);
        EXPECT_EQ(result.errors, table_path(request) +
                                     ":1: warning: 'A' names no variable (a to z): the run stops here with run-time error 201 "
                                     "once its number is read" + error_line_end() + table_path(request) +
                                     ":1: run-time error " + std::to_string(row.status) + error_line_end());
    }
}

// A stream that comes in parts is read whole, each part after the last:
// the second part is written once the program has taken the first.
TEST(TableVariant, AStreamThatComesInPartsIsReadWhole) {
    if (e2e::target().windows) GTEST_SKIP() << "a Unix FIFO is no file Wine's programs open";
    const std::string fifo = e2e::scratch_path("parts.fifo");
    bool first_taken = false;
    const e2e::Result result = run_on_fifo(fifo, "6\n", [&] {
        const int out = ::open(fifo.c_str(), O_WRONLY);
        if (out < 0) return;
        const std::string first = "INPUT\ta\n", second = "PRINT\ta\nEND\n";
        if (::write(out, first.data(), first.size()) == static_cast<ssize_t>(first.size())) {
            // Until the pipe is empty: the program has read the first part.
            int waiting = 1;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (waiting > 0 && std::chrono::steady_clock::now() < give_up) {
                if (::ioctl(out, FIONREAD, &waiting) != 0) break;
                if (waiting > 0) std::this_thread::yield();
            }
            first_taken = waiting == 0;
            static_cast<void>(::write(out, second.data(), second.size()));
        }
        ::close(out);
    });
    ASSERT_TRUE(first_taken) << "the program never read the first part";
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "?6\r\n\r\nREADY\r\n");
    EXPECT_EQ(result.errors, "");
}

// A stream longer than the limit comes in parts (a pipe holds 64 KiB): it
// is read in them up to one byte past the limit, and refused; so is one
// written in packets of 4 KiB (a FIFO whose writer opened it in packet
// mode), whose bytes are read as bytes.
TEST(TableVariant, AStreamPastTheLimitIsReadInPartsAndRefused) {
    if (e2e::target().windows) GTEST_SKIP() << "a Unix FIFO is no file Wine's programs open";
    const std::string fifo = e2e::scratch_path("long-table.fifo");
    for (const int mode : {0, O_DIRECT}) {
        const e2e::Result result = run_on_fifo(fifo, "", [&] {
            const int out = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (out < 0 || ::fcntl(out, F_SETFL, mode) != 0) return;
            const std::string table = "END\t" + std::string(200000, 'x') + "\n";
            for (std::size_t done = 0; done < table.size();) {
                const ssize_t n = ::write(out, table.data() + done, std::min<std::size_t>(4096, table.size() - done));
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(out);
        });
        EXPECT_EQ(result.status, 2) << mode << ": " << e2e::describe(result);
        EXPECT_EQ(result.errors, fifo + ": error: more than 65536 bytes, the most a table file may hold\n") << mode;
    }
}

// A table far longer than the limit is read no further than one byte past
// it, into its own room, and refused naming its path.
TEST(TableVariant, RefusesATableFarPastTheLimitNamingItsPath) {
    const e2e::Run request = e2e::program_run("END\t" + std::string(300000, 'x') + "\n", "");
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 2) << e2e::describe(result);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors,
              table_path(request) + ": error: more than 65536 bytes, the most a table file may hold" + error_line_end());
}

TEST(TableVariant, TakesATableOfExactly64KiBAndRefusesOneByteMore) {
    const std::string full = "END\t" + std::string(65536 - 5, 'x') + "\n";
    ASSERT_EQ(full.size(), 65536u);
    const e2e::Result taken = e2e::run(e2e::program_run(full, ""));
    EXPECT_EQ(taken.status, 0) << e2e::describe(taken);
    EXPECT_EQ(taken.output, "\r\nREADY\r\n");
    const e2e::Result refused = e2e::run(e2e::program_run("x" + full, ""));
    EXPECT_EQ(refused.status, 2) << e2e::describe(refused);
    EXPECT_EQ(refused.output, "");
}

// The example table that doc/behaviour.md shows, run as it says.
TEST(TableVariant, TheDocumentedExampleRunsAsItsDocumentSays) {
    std::ifstream file(e2e::source_dir() + "/doc/example.tbl");
    const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(table.empty());
    std::ifstream document(e2e::source_dir() + "/doc/behaviour.md");
    const std::string text((std::istreambuf_iterator<char>(document)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("```\n" + table + "```\n"), std::string::npos) << "doc/behaviour.md shows another table";
    const e2e::Result result = e2e::run(e2e::program_run(table, "7\n5\n\n"));
    EXPECT_EQ(result.status, 0) << e2e::describe(result);
    EXPECT_EQ(result.output, "??2\r\n35\r\n\r\nREADY\r\n");
}

// The quotient does not fit: integer overflow on every platform, before the
// quotient is stored (the product's line prints what was stored before).
TEST(Division, MinimumByMinusOneIsAnIntegerOverflow) {
    const e2e::Result result = e2e::run(e2e::program_run(arithmetic, "-2147483648\n-1\n"));
    EXPECT_EQ(result.status, 215) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("??2147483647\r\n-2147483647\r\n-2147483648\r\n" + report(215), result.output))
        << result.output;
}

}  // namespace
