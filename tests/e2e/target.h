// The executables under test: the native ones, or the Windows ones under
// Wine, the aarch64 ones under qemu, or the sanitizers' build, chosen by
// MINIBASIC_TARGET (native, win32, aarch64 or sanitize).
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace e2e {

struct Target {
    bool windows = false;
    bool emulated = false;  // another machine's program, under qemu
    std::vector<std::string> launcher;  // what runs the program: wine, qemu
    std::string product;  // minibasic
    std::string table;    // minibasic-table
    std::string message_pipe;  // Windows: runs a program on a message-mode pipe
    // Where the build's programs are, and their names' ending (".exe").
    std::string folder;
    std::string suffix;
    std::vector<std::string> environment;
    std::string tools_prefix;  // of nm, addr2line, objcopy for this format
    // Loads no shared libraries, so starts where no file can be opened.
    bool static_executable = true;
    // Built with the sanitizers, whose run-time reads /proc and may warn on
    // standard error where the host is odd.
    bool sanitized = false;
};

const Target& target();

// A variant of the product (tests/variants) by its name, as the build
// made it: "minibasic-faulting-lookup".
std::string variant(const std::string& name);

// A run of the product (table empty) or of the table variant with that table.
Run program_run(const std::string& table, const std::string& input, Source source = Source::file,
                Sink sink = Sink::file);

std::string source_dir();

// The table file a run of the table variant names, as the variant names it
// in its messages; empty for a run of the product.
std::string table_path(const Run& request);

// The words that start program as a user would: under its launcher.
std::vector<std::string> started(const std::string& program);

// A path for this test process's own file or folder: the legs run side by
// side, so no two processes share one.
std::string scratch_path(const std::string& name);

// A Unix path as a Windows program under Wine names it.
std::string windows_path(const std::string& path);

}  // namespace e2e
