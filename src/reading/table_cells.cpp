#include "reading/table_cells.h"

#include <algorithm>

namespace kz {

void TableCells::reserve(std::size_t rows, std::size_t cells) {
    rows_.reserve(rows);
    starts_.reserve(cells);
}

std::size_t TableCells::width(std::size_t r) const {
    const std::size_t next = r + 1 < rows_.size() ? rows_[r + 1].first : starts_.size();
    return next - rows_[r].first;
}

// A cell ends one separator before the next cell of its row begins; the
// last ends where its row does.
std::string_view TableCells::cell(std::string_view text, std::size_t r, std::size_t i) const {
    const std::size_t k = rows_[r].first + i;
    const std::size_t start = starts_[k];
    const std::size_t end = i + 1 < width(r) ? starts_[k + 1] - 1 : rows_[r].end;
    return text.substr(start, end - start);
}

std::vector<std::vector<std::string>> TableView::copy_rows(std::size_t first, std::size_t count) const {
    std::vector<std::vector<std::string>> out;
    const std::size_t last = first + std::min(count, size() - std::min(first, size()));
    out.reserve(last > first ? last - first : 0);
    for (std::size_t r = first; r < last; ++r) {
        const Row row = (*this)[r];
        out.emplace_back(row.begin(), row.end());
    }
    return out;
}

bool operator==(const TableView& table, const std::vector<std::vector<std::string>>& rows) {
    if (table.size() != rows.size()) return false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const TableView::Row row = table[r];
        if (!std::equal(row.begin(), row.end(), rows[r].begin(), rows[r].end())) return false;
    }
    return true;
}

SheetTable table_of(const std::vector<std::vector<std::string>>& rows) {
    TableBuilder builder;
    for (const auto& row : rows) {
        builder.start_row();
        for (const auto& cell : row) {
            builder.start_cell();
            builder.append(cell);
        }
        builder.end_row();
    }
    return builder.take();
}

void TableBuilder::reserve(std::size_t text_size, std::size_t rows, std::size_t cells) {
    table_.text.reserve(text_size);
    table_.cells.reserve(rows, cells);
}

void TableBuilder::start_row() {
    if (table_.cells.row_count() > 0) table_.text += '\n';
    table_.cells.start_row();
    row_has_cell_ = false;
}

void TableBuilder::start_cell() {
    if (row_has_cell_) table_.text += '\t';
    row_has_cell_ = true;
    cell_start_ = table_.text.size();
    table_.cells.add_cell(cell_start_);
}

void TableBuilder::end_row() { table_.cells.end_row(table_.text.size()); }

}  // namespace kz
