/*
 * Reads one statement file into a single document form, whatever its kind. The extension of the
 * path picks the reader, and the bytes come from the caller, so the content is not consulted to
 * find the kind. A PDF yields one text per page; CSV and Excel both yield a table, stored as one
 * page of text plus the places of its cells. A reader's failure is passed up as message text, with
 * the CSV one wrapped first.
 */
#include "reading/statement_document.h"

#include <fmt/format.h>

#include "app/regular_file.h"
#include "reading/csv.h"
#include "reading/pdf.h"
#include "reading/workbook.h"
#include "app/unicode_text.h"

namespace kz {

std::string_view file_type_name(FileType type) { return word_of(type); }

namespace {

std::optional<std::string> extension_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden file's name, not an extension, so .pdf has none. A name ending
    // in a dot has an empty extension, which no kind matches.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

ReadOutcome read_pdf_document(std::string_view bytes, const std::optional<std::string>& password) {
    auto pages = read_pdf_pages(bytes, password);
    if (!pages) return std::unexpected(std::move(pages).error());
    // The cells stay empty, which is why rows() finds no rows in a PDF even though it has pages.
    StatementDocument document;
    document.pages = std::move(*pages);
    document.fileType = FileType::Pdf;
    return document;
}

ReadOutcome read_csv_document(std::string_view bytes) {
    auto rows = parse_csv(bytes);
    // fmt::runtime leaves the format string unchecked at compile time, so the text in read_failure
    // must keep one placeholder for this one argument.
    if (!rows) return std::unexpected(fmt::format(fmt::runtime(read_failure::csv), rows.error()));
    return table_document(std::move(*rows), FileType::Csv);
}

ReadOutcome read_excel_document(std::string_view bytes, const std::optional<std::string>& sheet) {
    auto rows = read_workbook_rows(bytes, sheet);
    if (!rows) return std::unexpected(std::move(rows).error());
    return table_document(std::move(*rows), FileType::Excel);
}

}  // namespace

StatementDocument table_document(SheetTable table, FileType type) {
    StatementDocument document;
    // The cells are offsets into this text, so the page must stay exactly as built and remain the
    // first one.
    document.pages.push_back(std::move(table.text));
    document.cells = std::move(table.cells);
    document.fileType = type;
    return document;
}

std::optional<FileType> statement_file_type(const std::filesystem::path& path) {
    auto extension = extension_of(path);
    if (!extension) return std::nullopt;
    // Lowered first, so STATEMENT.PDF and statement.pdf are the same kind.
    for (char& c : *extension) c = ascii_lower(c);
    if (*extension == "pdf") return FileType::Pdf;
    if (*extension == "csv") return FileType::Csv;
    if (*extension == "xls" || *extension == "xlsx") return FileType::Excel;
    return std::nullopt;
}

Result<std::string> read_statement_bytes(const std::filesystem::path& path) {
    return read_regular_file(path, kMaxStatementFileBytes);
}

ReadOutcome read_statement_file(const std::filesystem::path& path, std::string_view bytes,
                                const std::optional<std::string>& password,
                                const std::optional<std::string>& sheet) {
    const auto type = statement_file_type(path);
    if (!type) return std::unexpected(std::string(read_failure::not_statement_file));
    switch (*type) {
        case FileType::Pdf: return read_pdf_document(bytes, password);
        case FileType::Csv: return read_csv_document(bytes);
        case FileType::Excel: return read_excel_document(bytes, sheet);
    }
    // Reached just when the type is none of the three cases; it gives that path a failure to
    // return.
    return std::unexpected(std::string(read_failure::not_statement_file));
}

std::string table_text(const std::vector<std::vector<std::string>>& rows) { return table_of(rows).text; }

// Rows {a, b} and {c} give a, tab, b, line feed, c. Tabs and line feeds inside a cell are copied
// as they are, so the text alone may not tell where such cells end.
std::string table_text(const TableView& rows) {
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) text += '\n';
        const TableView::Row row = rows[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) text += '\t';
            text += row[c];
        }
    }
    return text;
}

}  // namespace kz
