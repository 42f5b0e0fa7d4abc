// Spreadsheet cells as every workbook format gives them, and their texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// A workbook's shared strings in order, one text after another: a view
// each would cost more than the short texts of a statement themselves.
class SharedStrings {
public:
    // The part they come from is capped far below 4 GiB, so their ends fit
    // 32 bits.
    void add(std::string_view text) {
        text_ += text;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    std::size_t size() const { return ends_.size(); }
    // Valid until the next add.
    std::string_view operator[](std::size_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(start, ends_[i] - start);
    }

private:
    std::string text_;
    std::vector<std::uint32_t> ends_;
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
