// The routine an address of a program file lies in, as the binutils'
// objdump reads the file's symbol table: an oracle that shares nothing with
// the program's own reader. An ELF function symbol covers its size; a PE
// routine (a symbol typed as a function) runs up to the next symbol of any
// kind or its section's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class RoutineOracle {
public:
    // tools_prefix names the binutils of the file's format ("" natively).
    RoutineOracle(const std::string& tools_prefix, const std::string& exe);

    // The names of the routine the address lies in, as the report gives
    // them (a PE file's leading underscore dropped): none outside every
    // routine, more than one where aliases share the code.
    std::vector<std::string> routines_at(std::uint64_t address) const;

    // Where routines start and end: the addresses a reader most easily
    // misnames lie next to them.
    std::vector<std::uint64_t> boundaries() const;

    // The bounds of the code section, .text.
    std::uint64_t text_start() const { return text_start_; }
    std::uint64_t text_end() const { return text_end_; }
    bool empty() const { return symbols_.empty(); }

private:
    struct Symbol {
        std::uint64_t start;
        std::uint64_t end;  // ELF: start + size; PE: its section's end
        bool function;
        std::string name;
    };
    bool pe_ = false;
    std::vector<Symbol> symbols_;  // by start; at one start, functions last
    std::uint64_t text_start_ = 0;
    std::uint64_t text_end_ = 0;
};

}  // namespace testing_support
