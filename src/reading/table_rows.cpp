/*
 * Finds the header row of a statement table, maps the configured column names to positions, and
 * turns the rows below it into sets of texts for date, description, amounts and type. Header cells
 * and configured names are lowered and have their whitespace collapsed before they are compared,
 * so both sides must go through the same step. Problems are added to the caller's warnings, and a
 * missing header or date column ends in no layout. Separately, the usual width of the data rows is
 * measured by majority, so that a few odd rows don't decide it.
 */
#include "reading/table_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/unicode_text.h"

namespace kz {
namespace {

constexpr std::size_t kHeaderSearchRows = 50;

std::string normalized(std::string_view text) { return collapse_whitespace(unicode_lower(text)); }

bool is_header_row(const std::vector<std::string>& cells, const std::vector<std::string>& wanted) {
    for (const auto& w : wanted) {
        bool found = false;
        // Found anywhere inside a cell, and one cell may satisfy several wanted texts. With no
        // wanted texts at all, the first row tried would pass.
        for (const auto& c : cells) found = found || c.find(w) != std::string::npos;
        if (!found) return false;
    }
    return true;
}

std::string cell_at(const TableView::Row& row, const std::optional<std::size_t>& position) {
    // A column without a position and a row too short to reach it both read as empty text, so
    // callers need no bounds checks.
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

// Expects header cells already normalized; the name is normalized here. An unconfigured column is
// not a problem and gives no warning, unlike one that is named but absent.
std::optional<std::size_t> check_table_column(const std::vector<std::string>& header_cells,
                                              const std::optional<std::string>& column_name, std::string_view key,
                                              std::vector<std::string>& warnings) {
    if (!column_name) return std::nullopt;
    const std::string name = normalized(*column_name);
    // Exact matches get a full pass first. With headers "value date" and "date", the name "date"
    // picks position 1; a search by containment alone would take 0.
    for (std::size_t i = 0; i < header_cells.size(); ++i) {
        if (header_cells[i] == name) return i;
    }
    for (std::size_t i = 0; i < header_cells.size(); ++i) {
        if (header_cells[i].find(name) != std::string::npos) return i;
    }
    warnings.push_back(fmt::format("table.columns.{}: no header cell named '{}'", key, name));
    return std::nullopt;
}

RowWidth row_width(const TableView::Row& row) {
    RowWidth width{row.size(), 0};
    // Walks back from the end to the last cell with text. Cells "a", "", "b", "" give 4 places and
    // a reach of 3; a blank row keeps reach 0, which marks it as blank for the vote.
    for (std::size_t i = row.size(); i > 0 && width.reach == 0; --i) {
        if (!trim_white_space(row[i - 1]).empty()) width.reach = i;
    }
    return width;
}

namespace {

// The value more than half of the data rows have for one measure (a
// majority vote, then a count), when at least two rows have it.
std::optional<std::size_t> most_rows_have(const TableView& rows, std::size_t first,
                                          std::size_t (*measure)(const RowWidth&)) {
    std::size_t candidate = 0, lead = 0, data_rows = 0;
    for (std::size_t i = first; i < rows.size(); ++i) {
        const RowWidth w = row_width(rows[i]);
        if (w.reach == 0) continue;  // a blank row is no candidate
        ++data_rows;
        // A new candidate matches itself on the next line, so lead goes straight to 1 and the
        // subtraction can't take it below zero.
        if (lead == 0) candidate = measure(w);
        if (measure(w) == candidate) {
            ++lead;
        } else {
            --lead;
        }
    }
    // The vote leaves a candidate even where no value has a majority, so it is counted again.
    // Values 3, 3, 5, 3 leave 3 with a count of 3 out of 4, which passes; 3, 5 leave 3 with a
    // count of 1, which doesn't.
    std::size_t count = 0;
    for (std::size_t i = first; i < rows.size(); ++i) {
        const RowWidth w = row_width(rows[i]);
        count += w.reach > 0 && measure(w) == candidate;
    }
    if (count < 2 || 2 * count <= data_rows) return std::nullopt;
    return candidate;
}

}  // namespace

RowWidth widest_data_row(const TableView& rows, const TableLayout& layout) {
    // Begins with the header row, the one just before the first data row, so the result is at
    // least as wide as the header. A first_row of 0 means there is none to measure.
    RowWidth widest = layout.first_row > 0 ? row_width(rows[layout.first_row - 1]) : RowWidth{};
    // Places and reach are voted on separately, so the two results may come from different rows.
    // One overlong row among many doesn't widen either.
    const auto places = most_rows_have(rows, layout.first_row, [](const RowWidth& w) { return w.places; });
    const auto reach = most_rows_have(rows, layout.first_row, [](const RowWidth& w) { return w.reach; });
    widest.places = std::max(widest.places, places.value_or(0));
    widest.reach = std::max(widest.reach, reach.value_or(0));
    return widest;
}

std::optional<RowTexts> row_text(const TableView::Row& row, const ColumnPositions& columns) {
    bool blank = true;
    for (const std::string_view cell : row) blank = blank && trim_white_space(cell).empty();
    if (blank) return std::nullopt;
    RowTexts texts;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // The joined text keeps the cells untrimmed and in table order, including those no column
        // is mapped to; the named texts below are trimmed.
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
    // The first matching row wins and ends the search. A header further down than
    // kHeaderSearchRows is reported as not found.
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
    // Data begins on the row after the header, which may already be past the end of the table; the
    // loops over data rows then do nothing.
    TableLayout layout{*header + 1, {}};
    ColumnPositions& positions = layout.columns;
    // The date is looked up first but checked last, so one run warns about every configured column
    // that is missing.
    positions.date = check_table_column(cells, c.date, "date", warnings);
    positions.description = check_table_column(cells, c.description, "description", warnings);
    positions.amount = check_table_column(cells, c.amount, "amount", warnings);
    positions.debit = check_table_column(cells, c.debit, "debit", warnings);
    positions.credit = check_table_column(cells, c.credit, "credit", warnings);
    positions.balance = check_table_column(cells, c.balance, "balance", warnings);
    positions.type = check_table_column(cells, c.type, "type", warnings);
    // The date is the one column a layout can't do without. The others may stay unset and read as
    // empty texts, which leaves it to later steps to cope without them.
    if (!positions.date) return std::nullopt;
    return layout;
}

std::vector<RowTexts> table_candidates(const TableSection& table, const TableView& rows,
                                       std::vector<std::string>& warnings) {
    std::vector<RowTexts> candidates;
    const auto layout = table_layout(table, rows, warnings);
    if (!layout) return candidates;
    for (std::size_t i = layout->first_row; i < rows.size(); ++i) {
        // Blank rows drop out here, so a candidate's index is not its row number in the table.
        if (auto r = row_text(rows[i], layout->columns)) candidates.push_back(std::move(*r));
    }
    return candidates;
}

}  // namespace kz
