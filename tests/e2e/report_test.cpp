// The run-time error report checked against the program file itself: the
// detailed line's source line against the source text and addr2line, the
// division's address against the disassembly, the routine against the
// symbol table; reports of faults inside the report and of stack overflows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <csignal>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/common/command_output.h"
#include "tests/common/expected.h"
#include "tests/common/routine_oracle.h"
#include "tests/e2e/target.h"

namespace {

using testing_support::command_output;
using e2e::Sink;
using e2e::Source;

struct Report {
    int number = 0;
    std::string address;
    std::string routine;
    int line = 0;
    std::string file;
    std::string frame;
};

bool parse_report(const std::string& output, Report& report) {
    static const std::regex form(
        "Runtime error ([0-9]+) at \\$([0-9A-F]{8})\r\n"
        "  \\$([0-9A-F]{8})  ([A-Za-z_][A-Za-z0-9_]*),  line ([0-9]+) of ([^\r\n]+)\r\n"
        "  \\$([0-9A-F]{8})\r\n\r\n$");
    std::smatch match;
    if (!std::regex_search(output, match, form) || match[2] != match[3]) return false;
    report.number = std::stoi(match[1]);
    report.address = match[2];
    report.routine = match[4];
    report.line = std::stoi(match[5]);
    report.file = match[6];
    report.frame = match[7];
    return true;
}

std::string source_line(const std::string& file, int number) {
    std::ifstream source(e2e::source_dir() + "/" + file);
    std::string line;
    for (int i = 0; i < number && std::getline(source, line); ++i) {
    }
    return line;
}

// What addr2line says of an address. A fault's address is the faulting
// instruction's own; a return address follows its call, whose line is the
// byte before it.
enum class AddressKind { faulting_instruction, return_address };

std::string addr2line(const std::string& exe, const std::string& address, AddressKind kind, const std::string& options = "") {
    char text[32];
    const unsigned long value = std::stoul(address, nullptr, 16);
    std::snprintf(text, sizeof text, "0x%lx", kind == AddressKind::return_address ? value - 1 : value);
    return command_output(e2e::target().tools_prefix + "addr2line " + options + "-e " + exe + " " + text);
}

// How many lines of a source file hold text.
int lines_holding(const std::string& file, const std::string& text) {
    std::ifstream source(e2e::source_dir() + "/" + file);
    int count = 0;
    for (std::string line; std::getline(source, line);) count += line.find(text) != std::string::npos;
    return count;
}

constexpr const char* in_shared_libraries = "in a dynamically linked build the address may lie in a shared library, a file of its own";

// The statement whose code holds a line of the source: the nearest
// "STATEMENT void execute_..." above it.
std::string enclosing_statement(const std::string& file, int number) {
    static const std::regex heading("^STATEMENT void (execute_[a-z]+)\\(");
    std::string found;
    std::ifstream source(e2e::source_dir() + "/" + file);
    std::string line;
    std::smatch match;
    for (int i = 1; i <= number && std::getline(source, line); ++i) {
        if (std::regex_search(line, match, heading)) found = match[1];
    }
    return found;
}

struct NamedLine {
    const char* name;
    std::string table;  // empty: the built-in program
    std::string input;
    int status;
    const char* operation;  // what the named line holds, and no other line
    const char* statement;  // whose code holds it
};

void PrintTo(const NamedLine& c, std::ostream* out) { *out << c.name; }

class NamedLines : public testing::TestWithParam<NamedLine> {};

// The detailed line names main and the line of the operation that failed,
// in the failing statement's own code; addr2line agrees.
TEST_P(NamedLines, NameTheFailingOperationInItsStatement) {
    const NamedLine& c = GetParam();
    const e2e::Result result = e2e::run(e2e::program_run(c.table, c.input));
    ASSERT_EQ(result.status, c.status) << e2e::describe(result);
    Report report;
    ASSERT_TRUE(parse_report(result.output, report)) << result.output;
    EXPECT_EQ(report.number, c.status);
    EXPECT_EQ(report.routine, "main");
    EXPECT_EQ(report.file, "interpreter/main.cpp");
    ASSERT_EQ(lines_holding(report.file, c.operation), 1) << c.operation << " must name one line";
    const std::string text = source_line(report.file, report.line);
    EXPECT_NE(text.find(c.operation), std::string::npos) << report.line << ": " << text;
    EXPECT_EQ(enclosing_statement(report.file, report.line), c.statement) << report.line;
    const std::string program = c.table.empty() ? e2e::target().product : e2e::target().table;
    // A division's stop names the division instruction itself, as its
    // fault does; every other check reports where its call returns to.
    const bool faulted = c.status == 200 || c.status == 215;
    const std::string oracle =
        addr2line(program, report.address, faulted ? AddressKind::faulting_instruction : AddressKind::return_address);
    // The line number whole: 6 must not pass for 61.
    const std::regex named("interpreter/main\\.cpp:" + std::to_string(report.line) + "( \\(discriminator [0-9]+\\))?\n");
    EXPECT_TRUE(std::regex_search(oracle, named)) << oracle;
}

const std::string divide_inputs = "INPUT\ta\nINPUT\tb\nLET\tc\t=\ta\t/\tb\nPRINT\tc\nEND\n";
std::string division_table() { return divide_inputs; }

INSTANTIATE_TEST_SUITE_P(
    All, NamedLines,
    testing::Values(
        NamedLine{"word_at_the_prompt", "", "abc\n", 106, "read_number(standard_input, value)", "execute_input"},
        NamedLine{"division_by_zero", divide_inputs, "7\n0\n", 200, "DIVIDE(quotient, dividend, divisor);", "execute_let"},
        NamedLine{"quotient_that_does_not_fit", divide_inputs, "-2147483648\n-1\n", 215,
                  "DIVIDE(quotient, dividend, divisor);", "execute_let"},
        NamedLine{"bad_variable_in_input", "INPUT\t{\n", "5\n", 201,
                  "PROMENNE[table_index(variable_number(line[1]), variable_count)] = value;", "execute_input"},
        NamedLine{"bad_variable_in_print", "PRINT\t{\n", "", 201,
                  "value = PROMENNE[table_index(variable_number(line[1]), variable_count)];", "execute_print"},
        NamedLine{"bad_divisor_variable_in_let", "LET\ta\t=\ta\t/\t{\n", "", 201,
                  "divisor = PROMENNE[table_index(ZPROM", "execute_let"},
        NamedLine{"bad_target_variable_in_let", "LET\t@\t=\ta\t+\tb\n", "", 201,
                  "PROMENNE[table_index(XPROM, variable_count)] = wrap(y + z);", "execute_let"},
        NamedLine{"past_the_last_line", "PRINT\ta\n", "", 201, "P[table_index(AKTUALNIPRIKAZ, line_count)]", "execute_line"}),
    [](const testing::TestParamInfo<NamedLine>& info) { return std::string(info.param.name); });

// Both of the division's stops, the fault of a divisor of 0 and the quotient
// that does not fit, name the division instruction itself.
struct DivisionStop {
    const char* name;
    std::string input;
    int status;
};

void PrintTo(const DivisionStop& d, std::ostream* out) { *out << d.name; }

class DivisionStops : public testing::TestWithParam<DivisionStop> {};

TEST_P(DivisionStops, NameTheDivisionInstruction) {
    const DivisionStop& d = GetParam();
    const e2e::Result result = e2e::run(e2e::program_run(divide_inputs, d.input));
    ASSERT_EQ(result.status, d.status) << e2e::describe(result);
    Report report;
    ASSERT_TRUE(parse_report(result.output, report)) << result.output;
    const unsigned long address = std::stoul(report.address, nullptr, 16);
    const std::string disassembly =
        command_output(e2e::target().tools_prefix + "objdump -d --start-address=" + std::to_string(address) +
                       " --stop-address=" + std::to_string(address + 4) + " " + e2e::target().table);
    char at[64];
    std::snprintf(at, sizeof at, "\n *%lx:\t[0-9a-f ]+\t(idiv|sdiv)", address);
    EXPECT_TRUE(std::regex_search(disassembly, std::regex(at))) << disassembly;
}

INSTANTIATE_TEST_SUITE_P(All, DivisionStops,
                         testing::Values(DivisionStop{"by_zero", "7\n0\n", 200},
                                         DivisionStop{"quotient_that_does_not_fit", "-2147483648\n-1\n", 215}),
                         [](const testing::TestParamInfo<DivisionStop>& info) { return std::string(info.param.name); });

TEST(Report, TheFrameLineIsTheReturnIntoStartUpCode) {
    const e2e::Result result = e2e::run(e2e::program_run("", "x\n"));
    Report report;
    ASSERT_TRUE(parse_report(result.output, report)) << result.output;
    if (!e2e::target().static_executable) GTEST_SKIP() << "the start-up code that calls main is the C library's: " << in_shared_libraries;
    const std::string oracle = addr2line(e2e::target().product, report.frame, AddressKind::return_address, "-f ");
    // The C library's routine that calls main, natively and in MinGW's run-time.
    const std::string routine = oracle.substr(0, oracle.find('\n'));
    EXPECT_TRUE(routine == "__libc_start_call_main" || routine == "__tmainCRTStartup") << oracle;
}

// A program file whose line tables are gone: its lines are plain, never
// half read.
struct UnreadableLines {
    const char* name;
    const char* objcopy_option;
    const char* not_on_pe = nullptr;  // why the row cannot run on a PE file
};

void PrintTo(const UnreadableLines& u, std::ostream* out) { *out << u.name; }

class UnreadableLineTables : public testing::TestWithParam<UnreadableLines> {};

TEST_P(UnreadableLineTables, GivePlainLines) {
    const UnreadableLines& u = GetParam();
    if (e2e::target().windows && u.not_on_pe != nullptr) GTEST_SKIP() << u.not_on_pe;
    const std::string copy = e2e::scratch_path(std::string(u.name) + (e2e::target().windows ? ".exe" : ""));
    ASSERT_EQ(std::system((e2e::target().tools_prefix + "objcopy " + u.objcopy_option + " " + e2e::target().product + " " + copy).c_str()), 0);
    e2e::Run request = e2e::program_run("", "abc\n");
    request.argv.back() = copy;
    const e2e::Result result = e2e::run(request);
    std::remove(copy.c_str());
    EXPECT_EQ(result.status, 106);
    EXPECT_TRUE(testing_support::matches("?Runtime error 106 at ${addr}\r\n  ${addr}\r\n  ${addr}\r\n\r\n", result.output)) << result.output;
}

INSTANTIATE_TEST_SUITE_P(All, UnreadableLineTables,
                         testing::Values(UnreadableLines{"stripped", "--strip-debug"}),
                         [](const testing::TestParamInfo<UnreadableLines>& info) { return std::string(info.param.name); });

// A program stripped as a distribution's build strips it (dh_strip's steps:
// its debug information kept apart, compressed; the program stripped and
// linked to that file by name) and its debug file where debuggers look: by
// build id under /usr/lib/debug, beside the program, in .debug beside it,
// under /usr/lib/debug in the program's folder. A debug file of the
// program's build gives the unstripped program's report, byte for byte;
// one of another build, cut short or damaged gives plain lines, never
// another line. The places under /usr/lib/debug are made in a mount
// namespace of the run's own, over a tmpfs.
enum class Lines { detailed, plain, detailed_or_plain };

struct DebugFile {
    const char* name;
    const char* arrange;  // shell words run in the program's folder after the split
    Lines lines;
    const char* under_usr_lib_debug = nullptr;  // what is put there, in the run's own namespace
    bool one_file_at_a_time = false;  // room for one file beside those the program starts with
};

void PrintTo(const DebugFile& d, std::ostream* out) { *out << d.name; }

class DebugFiles : public testing::TestWithParam<DebugFile> {};


// A program file whose symbols are all gone keeps its line tables: the
// failing line names no routine, and so no ", " before its line. (All of
// them: a PE symbol has no size, so main's alone gone would leave its code
// to whatever routine lies before it.)
TEST(Report, ALineWithoutItsRoutineHasNoSeparator) {
    const std::string copy = e2e::scratch_path(std::string("no-symbols") + (e2e::target().windows ? ".exe" : ""));
    ASSERT_EQ(std::system((e2e::target().tools_prefix + "objcopy --wildcard --strip-symbol='*' " + e2e::target().product + " " +
                           copy).c_str()),
              0);
    e2e::Run request = e2e::program_run("", "abc\n", Source::pipe, Sink::pipe);
    request.argv.back() = copy;
    const e2e::Result result = e2e::run(request);
    std::remove(copy.c_str());
    const e2e::Result whole = e2e::run(e2e::program_run("", "abc\n", Source::pipe, Sink::pipe));
    std::string expected = whole.output;
    const std::size_t routine = expected.find("  main,  line ");
    ASSERT_NE(routine, std::string::npos) << whole.output;
    expected.replace(routine, sizeof "  main,  line " - 1, " line ");
    EXPECT_EQ(result.status, 106) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches(expected, result.output)) << result.output << "\nnot\n" << expected;
}

TEST_P(DebugFiles, GiveTheProgramsOwnLinesOrPlainOnes) {
    const DebugFile& d = GetParam();
    if (e2e::target().windows) GTEST_SKIP() << "a PE program keeps its lines in its own file";
    const bool namespaced = d.under_usr_lib_debug != nullptr;
    if (namespaced && (::geteuid() != 0 || std::system("unshare --mount --propagation private true >/dev/null 2>&1") != 0 ||
                       std::system("test -d /usr/lib/debug") != 0)) {
        GTEST_SKIP() << "the places under /usr/lib/debug need root, a mount namespace and the folder to mount over";
    }
    const std::string folder = e2e::scratch_path(std::string("debug-file-") + d.name);
    const std::string tools = e2e::target().tools_prefix;
    const std::string split = "mkdir -p " + folder + " && cd " + folder + " && cp " + e2e::target().product +
                              " minibasic && " + tools + "objcopy --only-keep-debug --compress-debug-sections=zlib minibasic minibasic.debug && " +
                              tools + "strip --remove-section=.comment --remove-section=.note minibasic && " + tools +
                              "objcopy --add-gnu-debuglink=minibasic.debug minibasic && PRODUCT=" + e2e::target().product +
                              " TABLE=" + e2e::target().table + " TOOLS=" + tools + " && " + d.arrange;
    ASSERT_EQ(std::system(split.c_str()), 0) << split;
    e2e::Run request = e2e::program_run("", "abc\n", Source::pipe, Sink::pipe);
    request.argv.back() = folder + "/minibasic";
    if (namespaced) {
        const std::string setup = std::string("mount -t tmpfs none /usr/lib/debug && cd ") + folder + " && id=$(" + tools +
                                  "readelf -n minibasic | sed -n 's/.*Build ID: //p') && " + d.under_usr_lib_debug +
                                  " && exec \"$@\"";
        std::vector<std::string> words = {"unshare", "--mount", "--propagation", "private", "sh", "-c", setup, "sh"};
        words.insert(words.end(), request.argv.begin(), request.argv.end());
        request.argv = words;
    }
    if (d.one_file_at_a_time) {
        // The lowest descriptor free is the only one the program may open.
        const std::string limit = "f=0; while [ -e /proc/$$/fd/$f ]; do f=$((f + 1)); done; ulimit -n $((f + 1)) && exec \"$@\"";
        std::vector<std::string> words = {"sh", "-c", limit, "sh"};
        words.insert(words.end(), request.argv.begin(), request.argv.end());
        request.argv = words;
    }
    request.timeout_seconds = 30;
    const e2e::Result result = e2e::run(request);
    const e2e::Result unstripped = e2e::run(e2e::program_run("", "abc\n", Source::pipe, Sink::pipe));
    ASSERT_EQ(std::system(("rm -rf " + folder).c_str()), 0);
    EXPECT_EQ(result.status, 106) << e2e::describe(result);
    const std::string plain = "?Runtime error 106 at ${addr}\r\n  ${addr}\r\n  ${addr}\r\n\r\n";
    const bool detailed = testing_support::matches(unstripped.output, result.output);
    ASSERT_NE(unstripped.output.find("  main,  line "), std::string::npos) << unstripped.output;
    switch (d.lines) {
    case Lines::detailed: EXPECT_TRUE(detailed) << result.output << "\nnot\n" << unstripped.output; break;
    case Lines::plain: EXPECT_TRUE(testing_support::matches(plain, result.output)) << result.output; break;
    case Lines::detailed_or_plain:
        EXPECT_TRUE(detailed || testing_support::matches(plain, result.output)) << result.output;
        break;
    }
}

// The offset of the debug file's compressed .debug_line, 100 bytes in.
#define INSIDE_THE_LINE_TABLE "$((0x$(${TOOLS}readelf -SW minibasic.debug | sed -n 's/.*\\] \\.debug_line  *[A-Z]*  *[0-9a-f]*  *\\([0-9a-f]*\\).*/\\1/p') + 100))"

// The split again, of a program without a build id: the debuglink's CRC
// alone tells its debug file.
#define WITHOUT_BUILD_ID                                                                                 \
    "${TOOLS}objcopy --remove-section=.note.gnu.build-id $PRODUCT minibasic && "                         \
    "${TOOLS}objcopy --only-keep-debug --compress-debug-sections=zlib minibasic minibasic.debug && "     \
    "${TOOLS}strip --remove-section=.comment --remove-section=.note minibasic && "                       \
    "${TOOLS}objcopy --add-gnu-debuglink=minibasic.debug minibasic"

// The same, the debug file padded with zeros before the link is made, to
// end r bytes past a multiple of 256, the CRC's chunk: its last part short.
#define WITHOUT_BUILD_ID_ENDING(r)                                                                       \
    "${TOOLS}objcopy --remove-section=.note.gnu.build-id $PRODUCT minibasic && "                         \
    "${TOOLS}objcopy --only-keep-debug --compress-debug-sections=zlib minibasic minibasic.debug && "     \
    "s=$(stat -c %s minibasic.debug) && head -c $(( (s / 256 + 1) * 256 + " #r " - s )) /dev/zero >> minibasic.debug && " \
    "${TOOLS}strip --remove-section=.comment --remove-section=.note minibasic && "                       \
    "${TOOLS}objcopy --add-gnu-debuglink=minibasic.debug minibasic"

// The split again, the build id of both files cut to its first bytes (its
// note's size set): a path by a build id takes two bytes of it at least.
#define BUILD_ID_OF(bytes)                                                                                            \
    "for f in minibasic minibasic.debug; do "                                                                         \
    "at=$(${TOOLS}readelf -SW $f | sed -n 's/.*\\] \\.note\\.gnu\\.build-id  *NOTE  *[0-9a-f]*  *\\([0-9a-f]*\\).*/\\1/p') && " \
    "printf '\\00" #bytes "' | dd of=$f bs=1 seek=$((0x$at + 4)) conv=notrunc 2>/dev/null || exit 1; done && "          \
    "mv minibasic.debug by-id"
#define UNDER_ITS_BUILD_ID                                                    \
    "mkdir -p /usr/lib/debug/.build-id/$(echo $id | cut -c1-2) && "           \
    "cp by-id /usr/lib/debug/.build-id/$(echo $id | cut -c1-2)/$(echo $id | cut -c3-).debug"

INSTANTIATE_TEST_SUITE_P(
    All, DebugFiles,
    testing::Values(DebugFile{"beside_the_program", "true", Lines::detailed},
                    DebugFile{"in_dot_debug", "mkdir .debug && mv minibasic.debug .debug/", Lines::detailed},
                    DebugFile{"by_build_id", "mv minibasic.debug by-id", Lines::detailed, UNDER_ITS_BUILD_ID},
                    DebugFile{"by_a_build_id_of_two_bytes", BUILD_ID_OF(2), Lines::detailed, UNDER_ITS_BUILD_ID},
                    DebugFile{"not_by_a_build_id_of_one_byte", BUILD_ID_OF(1), Lines::plain, UNDER_ITS_BUILD_ID},
                    DebugFile{"under_usr_lib_debug", "mv minibasic.debug elsewhere", Lines::detailed,
                              "mkdir -p /usr/lib/debug$PWD && cp elsewhere /usr/lib/debug$PWD/minibasic.debug"},
                    DebugFile{"uncompressed", "${TOOLS}objcopy --only-keep-debug $PRODUCT minibasic.debug", Lines::detailed},
                    DebugFile{"compressed_in_the_program", "${TOOLS}objcopy --compress-debug-sections=zlib $PRODUCT minibasic",
                              Lines::detailed},
                    DebugFile{"none", "rm minibasic.debug", Lines::plain},
                    DebugFile{"without_build_id_of_the_debuglinks_crc", WITHOUT_BUILD_ID, Lines::detailed},
                    DebugFile{"without_build_id_of_another_crc", WITHOUT_BUILD_ID " && echo >> minibasic.debug", Lines::plain},
                    DebugFile{"without_build_id_ending_1_byte_into_a_chunk", WITHOUT_BUILD_ID_ENDING(1), Lines::detailed},
                    DebugFile{"without_build_id_ending_255_bytes_into_a_chunk", WITHOUT_BUILD_ID_ENDING(255), Lines::detailed},
                    DebugFile{"without_build_id_ending_on_a_chunk", WITHOUT_BUILD_ID_ENDING(0), Lines::detailed},
                    DebugFile{"of_another_build", "${TOOLS}objcopy --only-keep-debug --compress-debug-sections=zlib $TABLE minibasic.debug",
                              Lines::plain},
                    // Another build's beside it, then its own in .debug, with room for one
                    // file open beside those it starts with: each place's file is closed
                    // before the next is opened.
                    DebugFile{"after_another_builds_with_one_file_open_at_a_time",
                              "mkdir .debug && mv minibasic.debug .debug/ && ${TOOLS}objcopy --only-keep-debug $TABLE minibasic.debug",
                              Lines::detailed, nullptr, true},
                    DebugFile{"cut_short", "head -c 100000 minibasic.debug > cut && mv cut minibasic.debug", Lines::plain},
                    DebugFile{"damaged_line_table",
                              "printf '\\377\\377\\377\\377' | dd of=minibasic.debug bs=1 seek=" INSIDE_THE_LINE_TABLE
                              " conv=notrunc 2>/dev/null",
                              Lines::detailed_or_plain}),
    [](const testing::TestParamInfo<DebugFile>& info) { return std::string(info.param.name); });

// The program's path leads to a debug file beside it while the path takes
// 4,094 bytes at most, the lookup's room less its NUL and the byte that
// tells a whole name from one cut; a path of 4,095 bytes gives plain lines.
// So does the debug file's path, beside the program: first the program's
// own name is long and its debuglink's one letter, so that only the
// program's path is near its bound, then the other way round.
TEST(Report, ThePathsOfTheProgramAndItsDebugFileTake4094BytesAtMost) {
    if (e2e::target().windows) GTEST_SKIP() << "a PE program keeps its lines in its own file";
    const std::string top = e2e::scratch_path("deep");
    for (const auto& [name, link] : {std::pair<std::string, std::string>{std::string(200, 'm'), "d"}, {"m", std::string(200, 'd')}}) {
        const std::string& longer = name.size() > link.size() ? name : link;
        for (const std::size_t total : {std::size_t{4094}, std::size_t{4095}}) {
            std::string folder = top;
            // Folders of 1 to 200 letters, never an empty one: the kernel
            // folds a "//", and the path would come out a byte short.
            while (folder.size() + 1 + longer.size() < total) {
                const std::size_t gap = total - folder.size() - 1 - longer.size();  // slashes too
                std::size_t letters = std::min<std::size_t>(200, gap - 1);
                if (gap - 1 - letters == 1) --letters;  // room left for "/" and a letter
                folder += "/" + std::string(letters, 'f');
            }
            ASSERT_EQ(folder.size() + 1 + longer.size(), total) << "no folder makes the path that long";
            const std::string tools = e2e::target().tools_prefix;
            const std::string split = "mkdir -p " + folder + " && cd " + folder + " && cp " + e2e::target().product + " " + name +
                                      " && " + tools + "objcopy --only-keep-debug " + name + " " + link + " && " + tools +
                                      "strip --remove-section=.comment --remove-section=.note " + name + " && " + tools +
                                      "objcopy --add-gnu-debuglink=" + link + " " + name;
            ASSERT_EQ(std::system(split.c_str()), 0) << total;
            e2e::Run request = e2e::program_run("", "abc\n", Source::pipe, Sink::pipe);
            request.argv.back() = folder + "/" + name;
            const e2e::Result result = e2e::run(request);
            ASSERT_EQ(std::system(("rm -rf " + top).c_str()), 0);
            EXPECT_EQ(result.status, 106) << e2e::describe(result);
            const bool detailed = result.output.find("  main,  line ") != std::string::npos;
            EXPECT_EQ(detailed, total == 4094) << name.size() << " " << link.size() << " " << total << "\n" << result.output;
        }
    }
}

// The sample report that doc/behaviour.md and the manual page show is of the
// form every build writes for a word at the first prompt: its error
// number, routine and file as they are, its addresses and its line as any
// build's, which another compiler, C library or set of flags moves.
TEST(Report, TheDocumentedSampleHasTheProgramsForm) {
    const e2e::Result result = e2e::run(e2e::program_run("", "abc\n"));
    static const std::regex address("\\$[0-9A-F]{8}");
    static const std::regex line_number("line [0-9]+ of");
    for (const char* document : {"doc/behaviour.md", "doc/minibasic.1"}) {
        std::ifstream text(e2e::source_dir() + "/" + document);
        std::string line, sample;
        int lines = 0;
        while (std::getline(text, line) && lines < 3) {
            if (lines == 0 && line.find("Runtime error 106 at $") == std::string::npos) continue;
            if (lines == 0) line = line.substr(line.find("Runtime"));
            line = std::regex_replace(std::regex_replace(line, address, "$${addr}"), line_number, "line {n} of");
            sample += line + "\r\n";
            ++lines;
        }
        ASSERT_EQ(lines, 3) << document << " shows no sample report";
        EXPECT_TRUE(testing_support::matches("?" + sample + "\r\n", result.output)) << document << " shows\n" << sample
                                                                        << "the program writes\n" << result.output;
    }
}

// One report reads a small part of its program file, in a few reads: the
// headers it compares, the section table, the symbols, the index and the
// one line program it names, whatever the first segment maps besides the
// headers (code, on aarch64). The calls
// are logged by strace natively, by qemu itself for another machine's build.
TEST(Report, ReadsASmallPartOfItsProgramFile) {
    if (e2e::target().windows) GTEST_SKIP() << "strace sees Wine's calls, not the program's";
    if (e2e::target().sanitized) GTEST_SKIP() << "the sanitizers' run-time reads files of its own";
    const std::string log = e2e::scratch_path("report.strace");
    e2e::Run request = e2e::program_run("", "abc\n", Source::pipe, Sink::pipe);
    if (e2e::target().emulated) {
        request.argv.insert(request.argv.begin() + 1, "-strace");
    } else {
        request.argv.insert(request.argv.begin(), {"strace", "-qq", "-o", log, "-e", "trace=pread64"});
    }
    const e2e::Result result = e2e::run(request);
    ASSERT_EQ(result.status, 106) << e2e::describe(result);
    std::string calls = result.errors;
    if (!e2e::target().emulated) {
        std::ifstream file(log);
        calls.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        std::remove(log.c_str());
    }
    static const std::regex read_call("pread64\\([^\n]*\\) = ([0-9]+)");
    std::uint64_t bytes = 0;
    int reads = 0;
    for (std::sregex_iterator it(calls.begin(), calls.end(), read_call), end; it != end; ++it) {
        bytes += std::stoull((*it)[1]);
        ++reads;
    }
    std::ifstream program(e2e::target().product, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::uint64_t>(program.tellg());
    EXPECT_GT(reads, 0) << calls;
    // A handful of reads in blocks, not one a window of the readers'.
    EXPECT_LT(reads, 64) << calls;
    EXPECT_LT(bytes, size / 4) << reads << " reads of " << size << " bytes";
}

TEST(Report, APendingPromptIsFollowedByTheReportOnItsLine) {
    const e2e::Result result = e2e::run(e2e::program_run("", "3\n?\n"));
    EXPECT_TRUE(testing_support::matches("??" + testing_support::report(106), result.output)) << result.output;
}

// A fault inside the report (a test variant's lookup faults) is mapped again:
// the first report as far as it got, then the new error's, whose lines are
// plain, and the new error's status.
TEST(Report, AFaultInsideTheReportGivesTheNextReport) {
    e2e::Run request = e2e::program_run("", "abc\n");
    request.argv.back() = e2e::variant("minibasic-faulting-lookup");
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 216) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("?Runtime error 106 at ${addr}\r\nRuntime error 216 at ${addr}\r\n  ${addr}\r\n  ${addr}\r\n\r\n",
                             result.output))
        << result.output;
}

// A fault that repeats in every exit sequence (a test variant's removal of
// the fault mapping faults) ends the process after the third sequence: the
// first report, two of the new error's, that error's status, no crash. The
// fault lies outside the lookup, so the new reports are detailed too: they
// name the faulting store.
TEST(Report, AFaultInEverySequenceEndsAfterTheThirdReport) {
    e2e::Run request = e2e::program_run("", "abc\n");
    request.argv.back() = e2e::variant("minibasic-repeating-fault");
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 216) << e2e::describe(result);
    EXPECT_EQ(result.signal, 0);
    const std::string variant = "tests/variants/faulting_removal.cpp";
    const std::string store = "*reinterpret_cast<volatile int*>(nowhere) = 1;";
    ASSERT_EQ(lines_holding(variant, store), 1);
    int store_line = 0;
    while (source_line(variant, ++store_line).find(store) == std::string::npos) {
    }
    const std::string again = "Runtime error 216 at \\$([0-9A-F]{8})\r\n  \\$[0-9A-F]{8}  [A-Za-z0-9_]+,  line " +
                              std::to_string(store_line) + " of " + variant + "\r\n  \\$[0-9A-F]{8}\r\n\r\n";
    const std::regex whole("\\?Runtime error 106 at \\$([0-9A-F]{8})\r\n  \\$\\1  main,  line [0-9]+ of interpreter/main\\.cpp\r\n"
                           "  \\$[0-9A-F]{8}\r\n\r\n" + again + again);
    EXPECT_TRUE(std::regex_match(result.output, whole)) << result.output;
}

// A stack that overflows inside the program (a test variant runs it out
// once the streams are open, in large frames or in calls that keep almost
// nothing) is STATUS_STACK_OVERFLOW, 202, and its report is whole: it is
// written on the program's own stack.
class StackOverflows : public testing::TestWithParam<const char*> {};

TEST_P(StackOverflows, AreErrorTwoHundredTwoWithTheirWholeReport) {
    const std::string program = std::string(GetParam()) == "in_frames" ? e2e::variant("minibasic-stack-overflow")
                                                                       : e2e::variant("minibasic-stack-overflow-in-calls");
    e2e::Run request = e2e::program_run("END\n", "");
    request.argv.back() = program;
    // Bounded whatever the shell's limits: the stack, and where neither
    // Wine's nor the sanitizers' reservations need more, all memory.
    request.limits = {{RLIMIT_STACK, 8 << 20}};
    if (!e2e::target().windows && !e2e::target().sanitized) request.limits.push_back({RLIMIT_AS, rlim_t{1} << 30});
    const e2e::Result result = e2e::run(request);
    EXPECT_EQ(result.status, 202) << e2e::describe(result);
    static const std::regex whole("Runtime error 202 at \\$([0-9A-F]{8})\r\n  \\$\\1(  ([^,\r\n]+))?[^\r\n]*\r\n"
                                  "  \\$[0-9A-F]{8}\r\n\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.output, match, whole)) << result.output;
    if (!e2e::target().static_executable) GTEST_SKIP() << "the symbol table not asked: " << in_shared_libraries;
    // The routine named is the one the address lies in, or none outside every routine.
    const testing_support::RoutineOracle oracle(e2e::target().tools_prefix, program);
    const std::vector<std::string> names = oracle.routines_at(std::stoull(match[1].str(), nullptr, 16));
    if (names.empty()) {
        EXPECT_FALSE(match[2].matched) << result.output;
    } else {
        EXPECT_NE(std::find(names.begin(), names.end(), match[3].str()), names.end()) << result.output << names.front();
    }
}

INSTANTIATE_TEST_SUITE_P(All, StackOverflows, testing::Values("in_frames", "in_calls"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// With a 16 KiB stack and an environment that leaves main little of it, every
// run either dies in the C start-up before main, writing nothing, or gives
// its whole report: the report runs on the program's own stack. A stack that
// overflows in main is STATUS_STACK_OVERFLOW, 202.
struct TightStack {
    const char* name;
    std::string table;
    std::string input;
    Sink sink;
    int status;
    std::string output;  // before the report, or all of it
};

void PrintTo(const TightStack& t, std::ostream* out) { *out << t.name; }

class TightStacks : public testing::TestWithParam<TightStack> {};

TEST_P(TightStacks, GiveTheWholeReportOrDieBeforeMain) {
    if (e2e::target().windows) GTEST_SKIP() << "Wine does not start under this limit";
    if (e2e::target().emulated) GTEST_SKIP() << "qemu runs the program on a stack of its own";
    if (e2e::target().sanitized) GTEST_SKIP() << "the sanitizers' instrumented frames need more stack than the program's own";
    const TightStack& t = GetParam();
    int reports = 0;
    for (const bool randomized : {true, false}) {
        for (std::size_t size = 12000; size <= 14600; size += 200) {
            e2e::Run request = e2e::program_run(t.table, t.input, Source::pipe, t.sink);
            request.limits = {{RLIMIT_STACK, 16 * 1024}};
            request.bare_environment = true;
            request.no_address_randomization = !randomized;
            request.environment.push_back("X=" + std::string(size, 'x'));
            const e2e::Result result = e2e::run(request);
            const std::string where = std::to_string(size) + " bytes of environment" + (randomized ? "" : ", no randomization");
            EXPECT_TRUE(testing_support::without_table_stop(result.errors, result.status).empty()) << where << ": " << result.errors;
            if (result.signal != 0) {
                EXPECT_EQ(result.signal, SIGSEGV) << where;
                EXPECT_EQ(result.output, "") << where;
                continue;
            }
            ++reports;
            if (result.status == 202 && t.sink == Sink::gone_reader) {
                continue;  // the report went where the rest of the output did
            }
            if (result.status == 202) {
                const std::size_t report = result.output.find("Runtime error 202 at $");
                ASSERT_NE(report, std::string::npos) << where << ": " << result.output;
                static const std::regex whole("Runtime error 202 at \\$([0-9A-F]{8})\r\n  \\$\\1[^\r\n]*\r\n"
                                              "  \\$[0-9A-F]{8}\r\n\r\n");
                EXPECT_TRUE(std::regex_match(result.output.substr(report), whole)) << where << ": " << result.output;
                continue;
            }
            EXPECT_EQ(result.status, t.status) << where << ": " << e2e::describe(result);
            if (t.sink != Sink::gone_reader) {
                EXPECT_TRUE(testing_support::matches(t.output, result.output)) << where << ": " << result.output;
            }
        }
    }
    RecordProperty("runs_that_reached_main", reports);
    if (reports == 0) GTEST_SKIP() << "every run died before main on this host's stack layout: no report to check";
}

INSTANTIATE_TEST_SUITE_P(
    All, TightStacks,
    testing::Values(TightStack{"word", "", "abc\n", Sink::pipe, 106, "?" + testing_support::report(106)},
                    TightStack{"division", division_table(), "3\n0\n", Sink::file, 200, "??" + testing_support::report(200)},
                    TightStack{"no_end", "PRINT\ta\n", "", Sink::pipe, 201, "0\r\n" + testing_support::report(201)},
                    TightStack{"failed_write", "", "3\n4\n", Sink::gone_reader, 101, ""}),
    [](const testing::TestParamInfo<TightStack>& info) { return std::string(info.param.name); });

// Where the name /proc/self/exe is not the running program (a FIFO, another
// executable), the report never waits on it and takes no lines from it.
class ForeignProgramFile : public testing::TestWithParam<std::string> {};

TEST_P(ForeignProgramFile, GivesPlainLines) {
    if (e2e::target().windows) GTEST_SKIP() << "the Windows build asks its loader for its file";
    if (e2e::target().emulated) GTEST_SKIP() << "qemu answers /proc/self/exe itself, with the program's file";
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    // A container may hold root without the right to make mount namespaces.
    if (std::system("unshare --mount --propagation private true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "this host makes no mount namespaces, even for root";
    }
    e2e::Run request = e2e::program_run("", "abc\n", Source::pipe, Sink::pipe);
    const std::string setup = "mount -t tmpfs none /proc && mkdir /proc/self && " + GetParam() + " && exec \"$0\"";
    request.argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c", setup, e2e::target().product};
    request.timeout_seconds = 20;
    const e2e::Result result = e2e::run(request);
    if (!e2e::target().sanitized) {
        EXPECT_TRUE(result.errors.empty()) << result.errors;
    }
    EXPECT_EQ(result.status, 106) << e2e::describe(result);
    EXPECT_TRUE(testing_support::matches("?Runtime error 106 at ${addr}\r\n  ${addr}\r\n  ${addr}\r\n\r\n", result.output)) << result.output;
}

INSTANTIATE_TEST_SUITE_P(All, ForeignProgramFile,
                         testing::Values("mkfifo /proc/self/exe", "cp " + e2e::target().table + " /proc/self/exe"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return std::string(info.index == 0 ? "a_fifo" : "another_executable");
                         });

}  // namespace
