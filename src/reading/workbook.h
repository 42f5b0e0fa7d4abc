// Excel statement files: the workbook formats behind one interface, found
// by content rather than by name.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/packed_cells.h"

namespace kz {

class Workbook {
public:
    virtual ~Workbook() = default;
    // In workbook order.
    virtual std::vector<std::string> sheet_names() const = 0;
    // The cells of one listed sheet, or the reader's text for its failure.
    // Their texts may lie in the workbook.
    virtual std::expected<SheetCells, std::string> read_sheet(
        std::string_view name) const = 0;
};

// Each gives no workbook when the bytes are not (a readable) one of its
// format. The bytes must outlive the workbook.
std::unique_ptr<Workbook> open_xls_workbook(std::string_view bytes);
std::unique_ptr<Workbook> open_xlsx_workbook(std::string_view bytes);
std::unique_ptr<Workbook> open_xlsb_workbook(std::string_view bytes);
std::unique_ptr<Workbook> open_ods_workbook(std::string_view bytes);

// The first format of .xls, .xlsx, .xlsb, .ods that opens the bytes.
std::unique_ptr<Workbook> open_workbook(std::string_view bytes);

// The rows of the named sheet, else of the first; failures are the fixed
// statement-reading texts.
std::expected<SheetTable, std::string> read_workbook_rows(
    std::string_view bytes, const std::optional<std::string>& sheet);

}  // namespace kz
