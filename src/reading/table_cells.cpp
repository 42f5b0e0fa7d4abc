#include "reading/table_cells.h"

#include <algorithm>

namespace kz {

void TableCells::reserve(std::size_t rows, std::size_t cells) {
    rows_.reserve(rows);
    // Only as many as the widest row that keeps its offsets are written, so
    // the pages beyond stay untouched.
    starts_.reserve(cells);
}

void TableCells::start_row(std::size_t start) {
    rows_.push_back({static_cast<std::uint32_t>(starts_.size()), static_cast<std::uint32_t>(start), 0});
}

void TableCells::end_row(std::string_view text) {
    Row& row = rows_.back();
    const std::size_t width = starts_.size() - row.first;
    row.width = static_cast<std::uint32_t>(width);
    const std::size_t start = row.end;  // where start_row put it
    row.end = static_cast<std::uint32_t>(text.size());
    const std::string_view cells = text.substr(start);
    if (width == 0 || width > kByTabsCells || cells.size() > kByTabsBytes) return;
    if (cells.find('\n') != std::string_view::npos) return;
    if (static_cast<std::size_t>(std::count(cells.begin(), cells.end(), '\t')) != width - 1) return;
    starts_.resize(row.first);
    row.first = static_cast<std::uint32_t>(start);
    row.width |= kByTabs;
}

// A cell ends one separator before the next cell of its row begins; the
// last ends where its row does.
std::string_view TableCells::cell(std::string_view text, std::size_t r, std::size_t i) const {
    const Row& row = rows_[r];
    if (row.width & kByTabs) {
        const std::string_view cells = text.substr(row.first, row.end - row.first);
        std::size_t start = 0;
        for (std::size_t k = 0; k < i; ++k) start = cells.find('\t', start) + 1;
        const std::size_t end = cells.find('\t', start);
        return cells.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    const std::size_t k = row.first + i;
    const std::size_t start = starts_[k];
    const std::size_t end = i + 1 < width(r) ? starts_[k + 1] - 1 : row.end;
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
    table_.cells.start_row(table_.text.size());
    row_has_cell_ = false;
}

void TableBuilder::start_cell() {
    if (row_has_cell_) table_.text += '\t';
    row_has_cell_ = true;
    cell_start_ = table_.text.size();
    table_.cells.add_cell(cell_start_);
}

void TableBuilder::end_row() { table_.cells.end_row(table_.text); }

}  // namespace kz
