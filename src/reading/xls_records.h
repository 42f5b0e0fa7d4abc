// What the legacy binary workbook (.xls) says about itself before the
// spreadsheet library is let near it: the Workbook stream of its compound
// file, each sheet's declared dimensions, and the cells that hold booleans
// or error values, which the library reports as plain integers.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

// The bytes of the workbook stream ("Workbook", or "Book" in older files)
// of a compound file; the text says why there is none.
std::expected<std::string, std::string> xls_workbook_stream(std::string_view bytes);

struct XlsFlagCell {
    bool is_error = false;
    bool value = false;  // for a boolean
};

struct XlsSheetRecords {
    std::uint64_t declared_cells = 0;  // rows x columns of its dimensions record
    // By (row, column): booleans and error values, stored or formula results.
    std::map<std::pair<std::uint32_t, std::uint32_t>, XlsFlagCell> flag_cells;
};

// One entry per worksheet, in workbook order, from the workbook stream.
std::expected<std::vector<XlsSheetRecords>, std::string> scan_xls_sheets(std::string_view stream);

}  // namespace kz
