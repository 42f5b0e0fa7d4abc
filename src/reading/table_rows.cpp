#include "reading/table_rows.h"

#include <fmt/format.h>

#include "app/unicode_text.h"

namespace kz {
namespace {

constexpr std::size_t kHeaderSearchRows = 50;

std::string normalized(std::string_view text) { return collapse_whitespace(unicode_lower(text)); }

bool is_header_row(const std::vector<std::string>& cells, const std::vector<std::string>& wanted) {
    for (const auto& w : wanted) {
        bool found = false;
        for (const auto& c : cells) found = found || c.find(w) != std::string::npos;
        if (!found) return false;
    }
    return true;
}

std::string cell_at(const TableView::Row& row, const std::optional<std::size_t>& position) {
    if (!position || *position >= row.size()) return {};
    return std::string(trim_white_space(row[*position]));
}

}  // namespace

std::vector<std::string> normalize_header_cells(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.push_back(normalized(t));
    return out;
}

std::vector<std::string> normalize_header_cells(const TableView::Row& row) {
    std::vector<std::string> out;
    out.reserve(row.size());
    for (const std::string_view cell : row) out.push_back(normalized(cell));
    return out;
}

std::optional<std::size_t> check_table_column(const std::vector<std::string>& header_cells,
                                              const std::optional<std::string>& column_name, std::string_view key,
                                              std::vector<std::string>& warnings) {
    if (!column_name) return std::nullopt;
    const std::string name = normalized(*column_name);
    for (std::size_t i = 0; i < header_cells.size(); ++i) {
        if (header_cells[i] == name) return i;
    }
    for (std::size_t i = 0; i < header_cells.size(); ++i) {
        if (header_cells[i].find(name) != std::string::npos) return i;
    }
    warnings.push_back(fmt::format("table.columns.{}: no header cell named '{}'", key, name));
    return std::nullopt;
}

std::size_t filled_cells(const TableView::Row& row) {
    std::size_t filled = 0;
    for (const std::string_view cell : row) filled += !trim_white_space(cell).empty();
    return filled;
}

std::optional<RowTexts> row_text(const TableView::Row& row, const ColumnPositions& columns) {
    bool blank = true;
    for (const std::string_view cell : row) blank = blank && trim_white_space(cell).empty();
    if (blank) return std::nullopt;
    RowTexts texts;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) texts.text += " | ";
        texts.text += row[i];
    }
    texts.date = cell_at(row, columns.date);
    texts.description = cell_at(row, columns.description);
    texts.amount = cell_at(row, columns.amount);
    texts.debit = cell_at(row, columns.debit);
    texts.credit = cell_at(row, columns.credit);
    texts.balance = cell_at(row, columns.balance);
    texts.type = cell_at(row, columns.type);
    return texts;
}

std::optional<TableLayout> table_layout(const TableSection& table, const TableView& rows,
                                        std::vector<std::string>& warnings) {
    const TableColumns& c = table.columns;
    const std::vector<std::string> wanted = table.headerContains.empty()
                                                ? normalize_header_cells({c.date, c.description})
                                                : normalize_header_cells(table.headerContains);
    std::optional<std::size_t> header;
    for (std::size_t i = 0; i < rows.size() && i < kHeaderSearchRows && !header; ++i) {
        if (is_header_row(normalize_header_cells(rows[i]), wanted)) header = i;
    }
    if (!header) {
        std::string joined;
        for (const auto& w : wanted) joined += (joined.empty() ? "" : ", ") + w;
        warnings.push_back(fmt::format("header row not found (looked for {})", joined));
        return std::nullopt;
    }
    const auto cells = normalize_header_cells(rows[*header]);
    TableLayout layout{*header + 1, {}, 0};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i].empty()) layout.header_width = i + 1;
    }
    ColumnPositions& positions = layout.columns;
    positions.date = check_table_column(cells, c.date, "date", warnings);
    positions.description = check_table_column(cells, c.description, "description", warnings);
    positions.amount = check_table_column(cells, c.amount, "amount", warnings);
    positions.debit = check_table_column(cells, c.debit, "debit", warnings);
    positions.credit = check_table_column(cells, c.credit, "credit", warnings);
    positions.balance = check_table_column(cells, c.balance, "balance", warnings);
    positions.type = check_table_column(cells, c.type, "type", warnings);
    if (!positions.date) return std::nullopt;
    return layout;
}

std::vector<RowTexts> table_candidates(const TableSection& table, const TableView& rows,
                                       std::vector<std::string>& warnings) {
    std::vector<RowTexts> candidates;
    const auto layout = table_layout(table, rows, warnings);
    if (!layout) return candidates;
    for (std::size_t i = layout->first_row; i < rows.size(); ++i) {
        if (auto r = row_text(rows[i], layout->columns)) candidates.push_back(std::move(*r));
    }
    return candidates;
}

}  // namespace kz
