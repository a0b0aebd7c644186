/*
 * Builds a sorted list of symbols from two runs of objdump and answers address queries from it.
 * The section headers are read first: they tell PE from ELF, and PE symbols need their section's
 * start and end. The two formats then take separate paths, since ELF gives each function a size
 * while a PE routine ends where the next symbol begins. The order set by the sort is what the PE
 * lookup relies on.
 */
#include "tests/common/routine_oracle.h"

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "tests/common/command_output.h"

namespace testing_support {

RoutineOracle::RoutineOracle(const std::string& tools_prefix, const std::string& exe) {
    const std::string headers = command_output(tools_prefix + "objdump -h " + exe);
    pe_ = headers.find("file format pei-") != std::string::npos;
    // "  0 .text  00013674  00401000  00401000 ...": index, name, size, address.
    static const std::regex section_line("^ *([0-9]+) (\\S+) +([0-9a-f]+) +([0-9a-f]+) ");
    std::map<int, std::pair<std::uint64_t, std::uint64_t>> sections;  // PE numbers them from 1
    std::istringstream lines(headers);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, match, section_line)) continue;
        const std::uint64_t size = std::stoull(match[3], nullptr, 16);
        const std::uint64_t start = std::stoull(match[4], nullptr, 16);
        // objdump counts sections from 0 while the symbol entries count from 1, hence the + 1.
        sections[std::stoi(match[1]) + 1] = {start, start + size};
        if (match[2] == ".text") {
            text_start_ = start;
            text_end_ = start + size;
        }
    }
    const std::string table = command_output(tools_prefix + "objdump -t " + exe);
    std::istringstream entries(table);
    // PE: "[  4](sec  1)(fl 0x00)(ty   20)(scl   3) (nx 0) 0x00000010 _pre_c_init"
    static const std::regex pe_entry("\\(sec +(-?[0-9]+)\\)\\(fl [^)]*\\)\\(ty +([0-9a-f]+)\\)\\(scl +[0-9]+\\) \\(nx [0-9]+\\) 0x([0-9a-f]+) (.*)$");
    // ELF: "00000000004014f0 g     F .text	0000000000000420 main"
    static const std::regex elf_entry("^([0-9a-f]+) .{6}F \\S+\\t([0-9a-f]+) +(?:\\S+ +)?(\\S+)$");
    for (std::string line; std::getline(entries, line);) {
        if (pe_ && std::regex_search(line, match, pe_entry)) {
            const auto section = sections.find(std::stoi(match[1]));
            // Numbers of 0 and below stand for no real section, so such symbols have no address to
            // work out.
            if (std::stoi(match[1]) <= 0 || section == sections.end()) continue;
            // Bits 4 to 7 of the type hold 2 for a function, so the type 20 in the sample entry
            // passes.
            const bool function = (std::stoul(match[2], nullptr, 16) & 0xF0) == 0x20;
            std::string name = match[4];
            if (!name.empty() && name[0] == '_') name.erase(0, 1);
            // PE values are offsets into the section: 0x10 in a section at 0x401000 gives
            // 0x401010.
            symbols_.push_back({section->second.first + std::stoull(match[3], nullptr, 16), section->second.second, function, name});
        } else if (!pe_ && std::regex_search(line, match, elf_entry)) {
            const std::uint64_t start = std::stoull(match[1], nullptr, 16);
            // The pattern accepts only entries marked F, so each one is a function. The sample
            // entry ends at 0x4014f0 + 0x420 = 0x401910, the first address outside it.
            symbols_.push_back({start, start + std::stoull(match[2], nullptr, 16), true, match[3]});
        }
    }
    // false sorts before true, which puts functions last at a shared start; the early break in
    // routines_at needs the rising addresses.
    std::stable_sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) {
        return a.start != b.start ? a.start < b.start : a.function < b.function;
    });
}

std::vector<std::string> RoutineOracle::routines_at(std::uint64_t address) const {
    std::vector<std::string> names;
    if (!pe_) {
        // Goes through the whole list, so aliases are all found; a symbol of size 0 covers no
        // address.
        for (const Symbol& symbol : symbols_) {
            if (symbol.start <= address && address < symbol.end) names.push_back(symbol.name);
        }
        return names;
    }
    // The nearest symbol at or below the address, a function before others at its start.
    const Symbol* nearest = nullptr;
    for (const Symbol& symbol : symbols_) {
        if (symbol.start > address) break;
        if (nearest == nullptr || symbol.start > nearest->start || symbol.function) nearest = &symbol;
    }
    // If the nearest symbol is no function, the address gets no name, even with a routine further
    // down.
    if (nearest != nullptr && nearest->function && address < nearest->end) names.push_back(nearest->name);
    return names;
}

std::vector<std::uint64_t> RoutineOracle::boundaries() const {
    std::vector<std::uint64_t> places;
    for (const Symbol& symbol : symbols_) {
        places.push_back(symbol.start);
        // A PE symbol's end is its section's end, not the routine's, so only starts are given. The
        // list may hold duplicates.
        if (!pe_) places.push_back(symbol.end);
    }
    return places;
}

}  // namespace testing_support
