#include "reading/xls_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kz {
namespace {

std::string u16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string record(std::uint16_t type, const std::string& data) {
    return u16(type) + u16(static_cast<std::uint16_t>(data.size())) + data;
}

std::string cell(std::uint16_t row, std::uint16_t column) { return u16(row) + u16(column) + u16(15); }

// A formula whose cached result is a text, in the string record after it.
std::string text_formula(std::uint16_t row, std::uint16_t column) {
    return record(0x0006, cell(row, column) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + std::string(6, '\0') +
                              u16(0));
}

std::string bof() { return record(0x0809, u16(0x0600) + u16(0x0010) + std::string(12, '\0')); }
std::string eof() { return record(0x000A, ""); }

std::vector<std::string> texts_of(const std::string& stream) {
    const XlsWorkbookRecords workbook{true, false, {}, {}};
    TextArena arena;
    std::vector<std::string> texts;
    for (const PlacedCell& placed : xls_sheet_values(stream, workbook, {0, 0}, arena)) {
        texts.push_back(std::to_string(placed.row) + ":" + cell_text(placed.value));
    }
    return texts;
}

TEST(XlsSheetValues, DamagedOrNestedRecordsLoseOnlyTheirOwnCells) {
    const std::string chart = bof() + record(0x0006, cell(9, 0) + std::string(16, '\0')) + eof();
    const std::string stream =
        bof() + chart +
        // A text cut off in its record, with no continuation after it.
        text_formula(0, 0) + record(0x0207, u16(10) + std::string("\0abc", 4)) +
        // A text record that follows no text formula.
        record(0x0207, u16(1) + std::string("\0x", 2)) +
        // Rich text whose count claims more than is there.
        record(0x00D6, cell(1, 0) + u16(200) + std::string("\0ab", 3)) +
        text_formula(2, 0) + record(0x0207, u16(2) + std::string("\0ok", 3)) + eof() +
        // Past the sheet's end.
        text_formula(3, 0) + record(0x0207, u16(4) + std::string("\0late", 5));
    EXPECT_EQ(texts_of(stream), (std::vector<std::string>{"2:ok"}));
}

}  // namespace
}  // namespace kz
