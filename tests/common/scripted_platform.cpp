/*
 * Plays the operating system for the unit tests: standard input and output run from one shared
 * State, while program files are opened for real through C streams. A test fills the State, runs
 * the code under test, then looks at what the calls left there. Reads consume the scripted chunks,
 * and writes are recorded and answered with scripted outcomes. For a program file,
 * module_file_for_address hands out the path held in the State, open_module_file opens it, and
 * read_at and close_file work on the handle. The open streams are kept apart from the State.
 */
#include "tests/common/scripted_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/platform.h"

namespace testing_support::scripted {

State& state() {
    static State instance;
    return instance;
}

// Assigns into the same object, so references from state() stay valid, but the hooks and queues go
// with the rest. Streams still open are not closed.
void reset() { state() = State{}; }

}  // namespace testing_support::scripted

namespace platform {
namespace {

constexpr Handle input = 0;
constexpr Handle output = 1;

}  // namespace

Handle standard_handle(StandardHandle which) {
    return which == StandardHandle::input ? input : which == StandardHandle::output ? output : 2;
}
const char* text_line_end() { return "\n"; }

bool is_character_device(Handle handle) {
    return handle == output && testing_support::scripted::state().output_is_character_device;
}

// One call draws on one chunk at most and never joins two: "abcde" read 2 bytes at a time comes as
// "ab", "cd", "e". A chunk with neither bytes nor error gives a single end of input, and later
// chunks still follow.
bool read(Handle, void* buffer, std::uint32_t size, std::uint32_t& count) {
    auto& state = testing_support::scripted::state();
    ++state.read_calls;
    count = 0;
    if (state.reads.empty()) {
        return true;
    }
    testing_support::scripted::Read& next = state.reads.front();
    if (next.error != 0) {
        // Copied before the pop, which destroys the chunk that next refers to.
        state.last_error = next.error;
        state.reads.pop_front();
        return false;
    }
    count = static_cast<std::uint32_t>(next.bytes.size() < size ? next.bytes.size() : size);
    std::memcpy(buffer, next.bytes.data(), count);
    next.bytes.erase(0, count);
    if (next.bytes.empty()) {
        state.reads.pop_front();
    }
    return true;
}

bool write(Handle, const void* data, std::uint32_t size, std::uint32_t& written) {
    auto& state = testing_support::scripted::state();
    if (state.before_write) state.before_write();
    // Records all the bytes offered, even when the outcome below is short or a failure.
    state.writes.emplace_back(static_cast<const char*>(data), size);
    testing_support::scripted::Write outcome;
    if (!state.write_outcomes.empty()) {
        outcome = state.write_outcomes.front();
        state.write_outcomes.pop_front();
    }
    // Clamped so the subtraction cannot wrap: of 10 bytes, short_by 3 gives 7 and short_by 12
    // gives 0. A failing write reports its count too.
    written = size - (outcome.short_by < size ? outcome.short_by : size);
    if (outcome.fail) {
        state.last_error = 112;
        return false;
    }
    return true;
}

std::uint32_t last_error() { return testing_support::scripted::state().last_error; }
void last_error_text(char* text, std::size_t size) {
    if (size > 0) text[0] = '\0';
}
bool is_console(Handle handle) { return handle == output && testing_support::scripted::state().output_is_console; }
std::uint32_t console_output_code_page() { return testing_support::scripted::state().code_page; }
void set_fault_handler(FaultHandler) {}
void exit_process(std::uint32_t status) {
    // A hook that returns runs into the abort, so a test that is to go on must leave the hook
    // another way.
    if (testing_support::scripted::state().at_exit) testing_support::scripted::state().at_exit(status);
    std::abort();
}
void run_on_own_stack(void (*step)()) {
    step();
    std::abort();
}
// Every address gets the same answer. The pointers handed out lead into the State's own strings,
// so they hold only until those change or reset() runs.
bool module_file_for_address(std::uintptr_t, ModuleFile& module) {
    auto& state = testing_support::scripted::state();
    ++state.module_lookups;
    if (state.module_path.empty()) return false;
    module.module = state.module_path.c_str();
    module.image_start = state.image_start;
    module.headers = reinterpret_cast<const unsigned char*>(state.headers.data());
    module.headers_size = static_cast<std::uint32_t>(state.headers.size());
    module.load_bias = state.load_bias;
    return true;
}

std::uintptr_t file_address(std::uintptr_t address) { return address - testing_support::scripted::state().load_bias; }

Handle open_module_file(const ModuleFile& module, std::uint64_t& size) {
    return open_file_for_reading(static_cast<const char*>(module.module), size);
}

bool module_file_name(const ModuleFile& module, char* name, std::size_t size) {
    const std::string path = static_cast<const char*>(module.module);
    if (path.size() + 1 > size) return false;
    std::memcpy(name, path.c_str(), path.size() + 1);
    return true;
}

// Files are the C library's streams, a handle each slot's index: the same
// fake on every build the unit tests run on.
namespace {

std::FILE* open_files[16];
constexpr Handle first_file = 3;  // after the standard handles

// Takes the lowest free slot, so the first file gets handle 3. A failed open leaves its slot null
// and so still free.
Handle open_stream(const char* path) {
    for (std::size_t slot = 0; slot < std::size(open_files); ++slot) {
        if (open_files[slot] != nullptr) continue;
        open_files[slot] = std::fopen(path, "rb");
        return open_files[slot] == nullptr ? invalid_handle : first_file + static_cast<Handle>(slot);
    }
    return invalid_handle;
}

std::FILE* stream_of(Handle file) {
    // A handle below first_file turns into a huge index here, which the range check rejects.
    const auto slot = static_cast<std::size_t>(file - first_file);
    return slot < std::size(open_files) ? open_files[slot] : nullptr;
}

}  // namespace

Handle open_file_for_reading(const char* path, std::uint64_t& size) {
    const Handle file = open_stream(path);
    std::FILE* stream = stream_of(file);
    const long end = stream != nullptr && std::fseek(stream, 0, SEEK_END) == 0 ? std::ftell(stream) : 0;
    // An unopened file and an empty one both give 0; only the handle tells them apart.
    size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    return file;
}

bool read_at(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
    std::FILE* stream = stream_of(file);
    // The fake's files are the tests' own, far below the C library's offsets.
    if (stream == nullptr || offset > 0x7fffffff) return false;
    // A read that runs past the end fails, though it may have filled part of the buffer: 4 bytes
    // at offset 8 of a 10-byte file.
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, stream) == size;
}

void close_file(Handle file) {
    if (std::FILE* stream = stream_of(file)) {
        std::fclose(stream);
        // Frees the slot for the next open, which may then give out the same handle number again.
        open_files[file - first_file] = nullptr;
    }
}
Handle open_for_reading(const char* path) { return open_stream(path); }
void set_signal_handling() {}
bool environment_setting(const char*, char*, std::size_t) { return false; }

}  // namespace platform
