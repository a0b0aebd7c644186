/*
 * Turns MINIBASIC_TARGET into the launcher, paths and environment with which the tests start one
 * build's programs. The choice is made on the first call of target() and kept, so changing the
 * variable later has no effect. variant(), started() and program_run() read that one object, and
 * table_path() recovers from a Run what program_run() put into its environment.
 */
#include "tests/e2e/target.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace e2e {
namespace {

// Another build's product and table variant, and where its test variants are.
void programs_in(Target& t, const std::string& folder, const std::string& suffix) {
    t.product = folder + "/minibasic" + suffix;
    t.table = folder + "/minibasic-table" + suffix;
    t.folder = folder;
    t.suffix = suffix;
}

Target make_target() {
    Target t;
    const char* variable = std::getenv("MINIBASIC_TARGET");
    const std::string name = variable != nullptr ? variable : "native";
    if (name == "win32") {
        t.windows = true;
        t.launcher = {"wine"};
        programs_in(t, MINIBASIC_WIN32_DIR, ".exe");
        // Wine reads Unix file names and settings in the locale's character set.
        const char* prefix = std::getenv("WINEPREFIX");
        // An empty WINEPREFIX counts as unset and gives way to the build's own prefix.
        t.environment = {"WINEDEBUG=-all", "LC_ALL=C.UTF-8",
                         std::string("WINEPREFIX=") + (prefix != nullptr && *prefix != '\0' ? prefix : MINIBASIC_WINE_PREFIX)};
        t.message_pipe = std::string(MINIBASIC_WIN32_DIR) + "/message_pipe.exe";
        t.tools_prefix = "i686-w64-mingw32-";
    } else if (name == "aarch64") {
        t.emulated = true;
        t.launcher = {"qemu-aarch64-static"};
        programs_in(t, MINIBASIC_AARCH64_DIR, "");
        t.tools_prefix = "aarch64-linux-gnu-";
    } else if (name == "sanitize") {
        // The sanitizers' build: dynamic, position-independent.
        programs_in(t, MINIBASIC_SANITIZE_DIR, "");
        t.static_executable = false;
        t.sanitized = true;
    } else {
        // Besides "native" and an unset variable, a name that matches no branch above ends here
        // too.
        t.product = MINIBASIC_NATIVE_PRODUCT;
        t.table = MINIBASIC_NATIVE_TABLE;
        t.folder = MINIBASIC_NATIVE_DIR;
        t.static_executable = MINIBASIC_NATIVE_STATIC;
        t.sanitized = MINIBASIC_NATIVE_SANITIZED;
    }
    return t;
}

}  // namespace

const Target& target() {
    static const Target instance = make_target();
    return instance;
}

std::string variant(const std::string& name) { return target().folder + "/" + name + target().suffix; }

Run program_run(const std::string& table, const std::string& input, Source source, Sink sink) {
    Run request;
    const Target& t = target();
    request.input = input;
    request.source = source;
    request.sink = sink;
    request.environment = t.environment;
    // The launcher's words come first, as in {"wine", product}; natively there are none and the
    // program itself is argv[0].
    request.argv = t.launcher;
    if (table.empty()) {
        request.argv.push_back(t.product);
    } else {
        request.argv.push_back(t.table);
        const std::string path = temporary_file(table);
        request.temporary_files.push_back(path);
        // Wine by default maps Z: to the Unix root, so /tmp/t becomes Z:/tmp/t; the slashes stay,
        // and table_path() returns this same spelling.
        request.environment.push_back("MINIBASIC_TABLE=" + (t.windows ? "Z:" + path : path));
    }
    return request;
}

std::string source_dir() { return MINIBASIC_SOURCE_DIR; }

std::string table_path(const Run& request) {
    for (const std::string& setting : request.environment) {
        // rfind from position 0 matches only at the start of the setting; 16 is the length of
        // "MINIBASIC_TABLE=".
        if (setting.rfind("MINIBASIC_TABLE=", 0) == 0) return setting.substr(16);
    }
    return "";
}

std::vector<std::string> started(const std::string& program) {
    std::vector<std::string> words = target().launcher;
    words.push_back(program);
    return words;
}

std::string scratch_path(const std::string& name) {
    // Within one process the same name gives the same path again, so files in use together need
    // different names.
    return temporary_directory() + "minibasic-" + std::to_string(::getpid()) + "-" + name;
}

std::string windows_path(const std::string& path) {
    // Expects an absolute path: /tmp/a becomes Z:\tmp\a.
    std::string name = "Z:" + path;
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return name;
}

}  // namespace e2e
