// The test variant's program: the table comes from the file named by
// MINIBASIC_TABLE, one program line per text line, tokens separated by
// single TABs. Only this variant reads the environment or a file.
#include <cstdio>
#include <cstdlib>

#include "interpreter/program_table.h"
#include "interpreter/table_text.h"

namespace interpreter {
namespace {

// One byte over the limit, to tell a full table from a longer one.
char table_text[max_table_text + 1];

[[noreturn]] void refuse(const char* why) {
    std::fprintf(stderr, "minibasic-table: %s\n", why);
    std::exit(2);
}

}  // namespace

void fill_program_table() {
    const char* path = std::getenv("MINIBASIC_TABLE");
    if (path == nullptr || path[0] == '\0') {
        refuse("MINIBASIC_TABLE names no table file");
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        refuse("cannot open the table file");
    }
    const std::size_t size = std::fread(table_text, 1, sizeof table_text, file);
    const bool read_failed = std::ferror(file) != 0;
    const bool oversized = size > max_table_text;
    std::fclose(file);
    if (read_failed) {
        refuse("cannot read the table file");
    }
    if (oversized || !parse_table_text(table_text, size)) {
        refuse("the table file holds more than 32 lines, 6 tokens a line or 64 KiB");
    }
}

}  // namespace interpreter
