/*
 * Finds where the line number program for a code address begins, without reading through the units
 * one by one. The address is looked up in the ranges of .debug_aranges, which give the offset of
 * its unit in .debug_info. That unit's header gives the width of its offsets and addresses and the
 * place of its abbreviation table. The abbreviation of the first entry then tells how to walk the
 * entry's attributes up to the statement list. A step that fails ends the lookup with false, and
 * the result counts only when it lies inside .debug_line.
 */
#include "dwarf_index.h"

#include "source_cursor.h"

namespace console::lineinfo {
namespace {

constexpr std::uint64_t attribute_stmt_list = 0x10;
constexpr std::uint64_t tag_compile_unit = 0x11, tag_partial_unit = 0x3C;
// Unit types, which a header carries only from version 5 on.
constexpr std::uint8_t unit_compile = 1, unit_partial = 3, unit_skeleton = 4, unit_split_compile = 5;

// DW_FORM_* this reader can pass over or read.
enum Form : std::uint64_t {
    form_addr = 0x01, form_block2 = 0x03, form_block4 = 0x04, form_data2 = 0x05, form_data4 = 0x06,
    form_data8 = 0x07, form_string = 0x08, form_block = 0x09, form_block1 = 0x0A, form_data1 = 0x0B,
    form_flag = 0x0C, form_sdata = 0x0D, form_strp = 0x0E, form_udata = 0x0F, form_ref_addr = 0x10,
    form_ref1 = 0x11, form_ref2 = 0x12, form_ref4 = 0x13, form_ref8 = 0x14, form_ref_udata = 0x15,
    form_indirect = 0x16, form_sec_offset = 0x17, form_exprloc = 0x18, form_flag_present = 0x19,
    form_strx = 0x1A, form_addrx = 0x1B, form_ref_sup4 = 0x1C, form_strp_sup = 0x1D, form_data16 = 0x1E,
    form_line_strp = 0x1F, form_ref_sig8 = 0x20, form_implicit_const = 0x21, form_loclistx = 0x22,
    form_rnglistx = 0x23, form_ref_sup8 = 0x24, form_strx1 = 0x25, form_strx2 = 0x26, form_strx3 = 0x27,
    form_strx4 = 0x28, form_addrx1 = 0x29, form_addrx2 = 0x2A, form_addrx3 = 0x2B, form_addrx4 = 0x2C,
    form_gnu_addr_index = 0x1F01, form_gnu_str_index = 0x1F02, form_gnu_ref_alt = 0x1F20, form_gnu_strp_alt = 0x1F21,
};

// What a unit's header settles about the width of its values: read_unit_header fills it, and
// fixed_size needs it for addresses and section offsets.
struct Unit {
    std::uint16_t version = 0;
    bool offset64 = false;
    std::uint8_t address_size = 0;
};

// Bytes of a value of form whose size the form alone fixes; 0 for one of
// another kind.
std::uint32_t fixed_size(std::uint64_t form, const Unit& unit) {
    const std::uint32_t offset_size = unit.offset64 ? 8 : 4;
    switch (form) {
    // These two take no bytes in the entry, so 0 is their true size; skip_value tells them from
    // the 0 of an unknown form.
    case form_flag_present: case form_implicit_const: return 0;
    case form_data1: case form_ref1: case form_flag: case form_strx1: case form_addrx1: return 1;
    case form_data2: case form_ref2: case form_strx2: case form_addrx2: return 2;
    case form_strx3: case form_addrx3: return 3;
    case form_data4: case form_ref4: case form_ref_sup4: case form_strx4: case form_addrx4: return 4;
    case form_data8: case form_ref8: case form_ref_sig8: case form_ref_sup8: return 8;
    case form_data16: return 16;
    case form_addr: return unit.address_size;
    // Version 2 gave this reference the size of an address, later versions that of an offset: with
    // 8-byte addresses and 32-bit offsets it takes 8 bytes in version 2 and 4 in version 3.
    case form_ref_addr: return unit.version <= 2 ? unit.address_size : offset_size;
    case form_strp: case form_sec_offset: case form_line_strp: case form_strp_sup: case form_gnu_ref_alt:
    case form_gnu_strp_alt: return offset_size;
    default: return 0;
    }
}

// Passes over one attribute's value in the unit; false for a form this
// reader does not know, which leaves the entry unread.
bool skip_value(SourceCursor& info, std::uint64_t form, const Unit& unit) {
    if (form == form_indirect) {
        // The real form stands in the entry, before the value. A second indirection is refused,
        // and so is an implicit constant, whose value belongs in the abbreviation.
        form = info.uleb();
        if (form == form_indirect || form == form_implicit_const) {
            return false;
        }
    }
    switch (form) {
    case form_string: info.text(nullptr, 0); break;
    case form_block1: info.skip(info.u8()); break;
    case form_block2: info.skip(info.u16()); break;
    case form_block4: info.skip(info.u32()); break;
    case form_block: case form_exprloc: info.skip(info.uleb()); break;
    case form_sdata: info.sleb(); break;
    case form_udata: case form_ref_udata: case form_strx: case form_addrx: case form_loclistx: case form_rnglistx:
    case form_gnu_addr_index: case form_gnu_str_index: info.uleb(); break;
    default: {
        const std::uint32_t size = fixed_size(form, unit);
        // An unknown form has no known length, so the attributes after it could not be found;
        // passing over 0 bytes would misread them all.
        if (size == 0 && form != form_flag_present && form != form_implicit_const) {
            return false;
        }
        info.skip(size);
    }
    }
    return !info.failed();
}

// The unit of .debug_info whose code holds address, by the address ranges
// of .debug_aranges: version 2 sets of (start, length) pairs, each set
// aligned to twice its address size, ended by a pair of zeros.
bool unit_of_address(const ByteSource& source, const ObjectFile& object, std::uint64_t address, std::uint64_t& unit) {
    SourceCursor cursor(source, object.debug_aranges);
    const std::uint64_t size = object.debug_aranges.size;
    for (std::uint64_t set = 0; set < size;) {
        cursor.restart(set, size);
        std::uint64_t length = cursor.u32();
        // A length of 0xFFFFFFFF announces the 64-bit format: the real length follows in 8 bytes,
        // and the offset into .debug_info takes 8 bytes too.
        const bool offset64 = length == 0xFFFFFFFF;
        if (offset64) {
            length = cursor.u64();
        }
        // A set that claims more than the section holds ends the whole search, since the next
        // set's start depends on this length.
        if (cursor.failed() || length > cursor.remaining()) {
            return false;
        }
        const std::uint64_t end = cursor.offset() + length;
        cursor.restart(cursor.offset(), end);
        const std::uint16_t version = cursor.u16();
        const std::uint64_t info_offset = cursor.unsigned_of(offset64 ? 8 : 4);
        const std::uint8_t address_size = cursor.u8();
        const std::uint8_t segment_size = cursor.u8();
        const std::uint64_t pair = 2 * std::uint64_t{address_size};
        // Sets of another shape are passed over whole. The address size is tested before the
        // rounding below, which divides by pair and so must not meet 0.
        if (!cursor.failed() && version == 2 && (address_size == 4 || address_size == 8) && segment_size == 0) {
            // Rounds up from the set's start, not the section's. A 32-bit header takes 4 + 2 + 4 +
            // 1 + 1 = 12 bytes; with 8-byte addresses pair is 16, so the first pair stands at set
            // + 16.
            cursor.seek(set + (cursor.offset() - set + pair - 1) / pair * pair);
            while (cursor.remaining() >= pair) {
                const std::uint64_t start = cursor.unsigned_of(address_size);
                const std::uint64_t range = cursor.unsigned_of(address_size);
                if (start == 0 && range == 0) {
                    break;
                }
                // Code at address 0 was left out of the link.
                if (start != 0 && address - start < range) {
                    unit = info_offset;
                    return true;
                }
            }
        }
        // end lies past the length field even for an empty set, so the loop moves on each time.
        set = end;
    }
    return false;
}

// The header of the unit at offset in .debug_info, up to its first entry's
// abbreviation code; the abbreviations' offset in .debug_abbrev.
bool read_unit_header(SourceCursor& info, std::uint64_t offset, Unit& unit, std::uint64_t& abbreviations) {
    info.seek(offset);
    std::uint64_t length = info.u32();
    unit.offset64 = length == 0xFFFFFFFF;
    if (unit.offset64) {
        length = info.u64();
    }
    if (info.failed() || length > info.remaining()) {
        return false;
    }
    // From here the cursor ends with the unit, so that its entry is not read on into the next one.
    info.restart(info.offset(), info.offset() + length);
    unit.version = info.u16();
    const std::size_t offset_size = unit.offset64 ? 8 : 4;
    // Version 5 puts the unit type and address size before the abbreviations' offset; earlier
    // versions have the offset first and no type.
    if (unit.version >= 5) {
        const std::uint8_t type = info.u8();
        unit.address_size = info.u8();
        abbreviations = info.unsigned_of(offset_size);
        if (type == unit_skeleton || type == unit_split_compile) {
            info.u64();  // the split unit's id
        } else if (type != unit_compile && type != unit_partial) {
            return false;
        }
    } else {
        abbreviations = info.unsigned_of(offset_size);
        unit.address_size = info.u8();
    }
    return !info.failed() && unit.version >= 2 && unit.version <= 5;
}

// Passes over the abbreviation's attribute and form pairs to its end.
bool skip_specifications(SourceCursor& abbrev) {
    for (;;) {
        const std::uint64_t attribute = abbrev.uleb();
        const std::uint64_t form = abbrev.uleb();
        if (abbrev.failed()) {
            return false;
        }
        // Only a pair of two zeros ends the list.
        if (attribute == 0 && form == 0) {
            return true;
        }
        // The constant follows its pair in the abbreviation itself; left unread, it would be taken
        // for the next attribute.
        if (form == form_implicit_const) {
            abbrev.sleb();
        }
    }
}

// The abbreviation of that code in the table at the cursor: the cursor left
// at its attribute and form pairs, its tag given.
bool find_abbreviation(SourceCursor& abbrev, std::uint64_t code, std::uint64_t& tag) {
    for (;;) {
        // Codes are compared one after another, as they need not be in order; code 0 ends the
        // table. tag is overwritten by entries passed on the way and means something only on true.
        const std::uint64_t found = abbrev.uleb();
        if (abbrev.failed() || found == 0) {
            return false;
        }
        tag = abbrev.uleb();
        abbrev.u8();  // whether it has children
        if (found == code) {
            return !abbrev.failed();
        }
        if (!skip_specifications(abbrev)) {
            return false;
        }
    }
}

// DW_AT_stmt_list of the unit's first entry, its attributes read in the
// order its abbreviation gives them.
bool statement_list(SourceCursor& info, SourceCursor& abbrev, const Unit& unit, std::uint64_t& line_program) {
    // Both cursors move in step: abbrev names an attribute and its form, info holds the value, so
    // each value before the statement list must be passed over exactly.
    for (;;) {
        const std::uint64_t attribute = abbrev.uleb();
        const std::uint64_t form = abbrev.uleb();
        if (abbrev.failed() || (attribute == 0 && form == 0)) {
            return false;
        }
        if (form == form_implicit_const) {
            abbrev.sleb();
        }
        if (attribute == attribute_stmt_list) {
            // A section offset has the unit's offset width; the two data forms, used before
            // version 4, bring their own 4 or 8 bytes.
            if (form != form_sec_offset && form != form_data4 && form != form_data8) {
                return false;
            }
            line_program = info.unsigned_of(fixed_size(form, unit));
            return !info.failed();
        }
        if (!skip_value(info, form, unit)) {
            return false;
        }
    }
}

}  // namespace

bool indexed_line_program(const ByteSource& source, const ObjectFile& object, std::uint64_t address,
                          std::uint64_t& line_program) {
    std::uint64_t unit_offset = 0;
    if (!unit_of_address(source, object, address, unit_offset)) {
        return false;
    }
    SourceCursor info(source, object.debug_info);
    Unit unit;
    std::uint64_t abbreviations = 0;
    if (!read_unit_header(info, unit_offset, unit, abbreviations)) {
        return false;
    }
    const std::uint64_t code = info.uleb();
    SourceCursor abbrev(source, object.debug_abbrev);
    abbrev.seek(abbreviations);
    std::uint64_t tag = 0;
    // The order matters: find_abbreviation leaves abbrev at the pairs that statement_list reads.
    // Code 0 is a null entry with no abbreviation. line_program may have been written even when
    // the last test fails, so it is valid only on true.
    return !info.failed() && code != 0 && find_abbreviation(abbrev, code, tag) &&
           (tag == tag_compile_unit || tag == tag_partial_unit) && statement_list(info, abbrev, unit, line_program) &&
           line_program < object.debug_line.size;
}

}  // namespace console::lineinfo
