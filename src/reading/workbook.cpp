#include "reading/workbook.h"

#include <fmt/format.h>

#include <algorithm>

#include "reading/statement_document.h"

namespace kz {

std::unique_ptr<Workbook> open_workbook(std::string_view bytes) {
    for (auto opener : {open_xls_workbook, open_xlsx_workbook, open_xlsb_workbook, open_ods_workbook}) {
        if (auto workbook = opener(bytes)) return workbook;
    }
    return nullptr;
}

std::expected<SheetTable, std::string> read_workbook_rows(
    std::string_view bytes, const std::optional<std::string>& sheet) {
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
    auto rows = grid_rows(std::move(sheet_cells->cells));
    if (!rows) return sheet_failure(rows.error());
    return std::move(*rows);
}

}  // namespace kz
