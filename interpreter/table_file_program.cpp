// The test variant's program: the table comes from the file named by
// MINIBASIC_TABLE, one program line per text line, tokens separated by
// single TABs. Only this variant reads the environment or a file.
#include <cstdio>
#include <cstdlib>

#include "program_table.h"
#include "table_text.h"
#include "platform/platform.h"

namespace interpreter {
namespace {

// One byte over the limit, to tell a full table from a longer one.
char table_text[max_table_text + 1];
// A path of any length in UTF-8: up to three bytes for each of the 32,767
// UTF-16 units that Windows allows.
char table_path[32767 * 3 + 1];

[[noreturn]] void refuse(const char* why) {
    std::fprintf(stderr, "minibasic-table: %s\n", why);
    std::exit(2);
}

}  // namespace

void fill_program_table() {
    if (!platform::environment_setting("MINIBASIC_TABLE", table_path, sizeof table_path) || table_path[0] == '\0') {
        refuse("MINIBASIC_TABLE names no table file");
    }
    std::uint64_t file_size = 0;
    const platform::Handle file = platform::open_file_for_reading(table_path, file_size);
    if (file == platform::invalid_handle) {
        refuse("cannot open the table file");
    }
    const std::size_t size = file_size < sizeof table_text ? static_cast<std::size_t>(file_size) : sizeof table_text;
    const bool read = platform::read_at(file, 0, table_text, static_cast<std::uint32_t>(size));
    platform::close_file(file);
    if (!read) {
        refuse("cannot read the table file");
    }
    if (size > max_table_text || !parse_table_text(table_text, size)) {
        refuse("the table file holds more than 32 lines, 6 tokens a line or 64 KiB");
    }
}

}  // namespace interpreter
