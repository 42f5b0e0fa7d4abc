#include "reading/workbook.h"

#include <fmt/format.h>

#include <malloc.h>

#include <algorithm>

#include "reading/statement_document.h"

namespace kz {

std::unique_ptr<Workbook> open_workbook(std::string_view bytes) {
    for (auto opener : {open_xls_workbook, open_xlsx_workbook, open_xlsb_workbook, open_ods_workbook}) {
        if (auto workbook = opener(bytes)) return workbook;
    }
    return nullptr;
}

namespace {

// A sheet of this many cells leaves megabytes of freed strings and cells
// behind; below it trimming is not worth its walk over the heap.
constexpr std::size_t kTrimAfterCells = 100'000;

std::expected<SheetTable, std::string> sheet_rows(std::string_view bytes, const std::optional<std::string>& sheet,
                                                  std::size_t& cell_count) {
    const auto workbook = open_workbook(bytes);
    if (!workbook) {
        return std::unexpected(
            fmt::format(fmt::runtime(read_failure::excel_format), read_failure::undetected_format));
    }
    const std::vector<std::string> names = workbook->sheet_names();
    if (names.empty()) return std::unexpected(std::string(read_failure::no_sheets));
    const std::string chosen = sheet.value_or(names.front());
    const auto sheet_failure = [&](std::string_view text) {
        return std::unexpected(fmt::format(fmt::runtime(read_failure::sheet), chosen, text));
    };
    if (std::find(names.begin(), names.end(), chosen) == names.end()) {
        return sheet_failure("the workbook has no sheet of that name");
    }
    auto sheet_cells = workbook->read_sheet(chosen);
    if (!sheet_cells) return sheet_failure(sheet_cells.error());
    cell_count = sheet_cells->cells.size();
    auto rows = grid_rows(sheet_cells->cells);
    if (!rows) return sheet_failure(rows.error());
    return std::move(*rows);
}

}  // namespace

std::expected<SheetTable, std::string> read_workbook_rows(
    std::string_view bytes, const std::optional<std::string>& sheet) {
    std::size_t cell_count = 0;
    auto rows = sheet_rows(bytes, sheet, cell_count);
    // The workbook's strings and the sheet's cells are freed by now, but the
    // heap keeps freed memory between blocks still in use resident: returned
    // to the system, it does not stay beside the rows parsed from the table.
    if (cell_count >= kTrimAfterCells) ::malloc_trim(0);
    return rows;
}

}  // namespace kz
