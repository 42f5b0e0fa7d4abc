// Spreadsheet cells as every workbook format gives them, and their texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/text_arena.h"
#include "reading/table_cells.h"

namespace kz {

// A number whose number format marks it as a date: days since the
// workbook's epoch (1900 or 1904 date system), the time of day as fraction.
struct DateSerial {
    double days = 0;
    bool base1904 = false;
};

// A date-time or duration the workbook stores as ISO text.
struct IsoText {
    std::string_view text;
};

struct CellErrorValue {};

// Texts are views: into the workbook (its shared strings, a document it
// holds) or into the arena of the sheet's cells, so a text a thousand cells
// share is held once and a cell costs a few words.
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string_view, bool, DateSerial,
                               IsoText, CellErrorValue>;

std::string cell_text(const CellValue& cell);

// The calendar date of a date serial as YYYY-MM-DD, or an empty text when it
// names no date from year 1 to 9999.
std::string date_serial_text(const DateSerial& date);

struct PlacedCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    CellValue value;
};

// The cells of one sheet and the texts read for them; texts may also lie in
// the workbook, so the cells must not outlive it.
struct SheetCells {
    std::vector<PlacedCell> cells;
    TextArena texts;
};

// A workbook's shared strings in order, each held once.
struct SharedStrings {
    TextArena texts;
    std::vector<std::string_view> items;

    void add(std::string_view text) { items.push_back(texts.keep(text)); }
    std::size_t size() const { return items.size(); }
};

// Sheets are refused above this many cells in their used range, before any
// table of that size is allocated: a hostile sheet can name its last cell
// alone and would otherwise cost gigabytes.
inline constexpr std::uint64_t max_sheet_cells = 2'000'000;

// The reader text for a sheet that holds more cells than the bound.
std::string too_many_cells_text();

// The used range (from the first to the last row and column holding a
// value) as rows of cell texts, every row as wide as the range; no rows for
// a sheet without values. Refuses a range of more than max_sheet_cells.
// Of two values at one place the later counts.
std::expected<SheetTable, std::string> grid_rows(std::vector<PlacedCell> cells);

}  // namespace kz
