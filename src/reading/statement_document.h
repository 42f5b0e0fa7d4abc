// One statement file as read: the text of each PDF page, or the rows of a
// table, with the file's kind. Reading fails with a message text rather than
// an AppError because callers compare two of these texts to decide whether to
// try another password.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "reading/table_cells.h"
#include "records/enums.h"

namespace kz {

// "pdf", "csv" or "excel".
std::string_view file_type_name(FileType type);

// A table's one page is its text: the cells are found in it rather than
// held a second time.
struct StatementDocument {
    std::vector<std::string> pages;
    TableCells cells;
    FileType fileType = FileType::Pdf;

    // A table's rows; none for a PDF.
    TableView rows() const { return pages.empty() ? TableView() : TableView(pages.front(), cells); }
};

// A CSV or Excel document of these rows.
StatementDocument table_document(SheetTable table, FileType type);

using ReadOutcome = std::expected<StatementDocument, std::string>;

// The fixed failure texts; the two password texts are compared exactly.
namespace read_failure {
inline constexpr std::string_view not_statement_file = "not a PDF, CSV or Excel file";
inline constexpr std::string_view password_needed =
    "the PDF is password-protected; choose a file password";
inline constexpr std::string_view wrong_password = "wrong statement file password";
inline constexpr std::string_view pdf_load = "could not read PDF: {}";
inline constexpr std::string_view pdf_page = "could not read PDF page {}: {}";
inline constexpr std::string_view too_much_text = "page {} has too much text to read";
inline constexpr std::string_view csv = "could not read CSV: {}";
inline constexpr std::string_view excel_format = "could not read Excel file: {}";
inline constexpr std::string_view undetected_format = "Cannot detect file format";
inline constexpr std::string_view no_sheets = "the workbook has no sheets";
inline constexpr std::string_view sheet = "could not read sheet '{}': {}";
}  // namespace read_failure

// The kind of a statement file by its name's extension alone.
std::optional<FileType> statement_file_type(const std::filesystem::path& path);

// Far past any statement: mail brings attachments of at most 64 MiB.
inline constexpr std::size_t kMaxStatementFileBytes = std::size_t{256} << 20;

// A statement file's bytes for read_statement_file: only a regular file is
// read (no link followed, a FIFO or a device never waited on), of at most
// kMaxStatementFileBytes. The errors are read_regular_file's, not naming
// the file: each caller says which file it was.
Result<std::string> read_statement_bytes(const std::filesystem::path& path);

// Reads the whole file held in `bytes`; `path` only gives the extension. The
// password serves PDF only, the sheet name Excel only.
ReadOutcome read_statement_file(const std::filesystem::path& path, std::string_view bytes,
                                const std::optional<std::string>& password,
                                const std::optional<std::string>& sheet);

// Cells joined by tabs, rows by line feeds, nothing after the last row.
std::string table_text(const std::vector<std::vector<std::string>>& rows);
std::string table_text(const TableView& rows);

}  // namespace kz
