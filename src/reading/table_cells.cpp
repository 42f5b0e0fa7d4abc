/*
 * Stores a table as one text and finds rows and cells in it by offset. TableBuilder appends
 * separators and cell texts while telling TableCells where each row and cell begins; closing a row
 * decides whether its cell offsets are kept or dropped in favour of counting tabs. Lookups then
 * take the same text again, since TableCells holds no reference to it. Building must go row start,
 * cells, row end, and the text must not change afterwards.
 */
#include "reading/table_cells.h"

#include <algorithm>

namespace kz {

void TableCells::reserve(std::size_t rows, std::size_t cells) {
    row_starts_.reserve(rows);
    // Written only as far as the offset rows and the row being built reach,
    // so the pages beyond stay untouched.
    starts_.reserve(cells);
}

void TableCells::start_row(std::size_t start) {
    // Offsets are narrowed to 32 bits, so the text has to stay within max_text_size.
    row_starts_.push_back(static_cast<std::uint32_t>(start));
    building_first_ = static_cast<std::uint32_t>(starts_.size());
}

void TableCells::end_row(std::string_view text) {
    const std::size_t width = starts_.size() - building_first_;
    const std::string_view cells = text.substr(row_starts_.back());
    end_ = static_cast<std::uint32_t>(text.size());
    // Tabs can stand for the offsets just when they number one fewer than the cells: cells "a",
    // tab, "b" as one text and "c" as another hold two tabs for two cells, so they keep offsets. A
    // row without cells does too, as counting tabs would read it as one empty cell.
    const bool by_tabs = width > 0 && width <= kByTabsCells && cells.size() <= kByTabsBytes &&
                         cells.find('\n') == std::string_view::npos &&
                         static_cast<std::size_t>(std::count(cells.begin(), cells.end(), '\t')) == width - 1;
    if (by_tabs) {
        // Drops this row's offsets so that the next row's cells take their place in starts_.
        starts_.resize(building_first_);
    } else {
        offset_rows_.push_back({static_cast<std::uint32_t>(row_starts_.size() - 1), building_first_,
                                static_cast<std::uint32_t>(width)});
    }
}

const TableCells::OffsetRow* TableCells::offset_row(std::size_t r) const {
    // Binary search works because end_row appends these entries in rising row order.
    const auto it = std::lower_bound(offset_rows_.begin(), offset_rows_.end(), r,
                                     [](const OffsetRow& row, std::size_t n) { return row.row < n; });
    return it != offset_rows_.end() && it->row == r ? &*it : nullptr;
}

std::string_view TableCells::row_text(std::string_view text, std::size_t r) const {
    // One less than the next start leaves out the line feed. For a, tab, b, line feed, c the
    // starts are 0 and 4, so row 0 spans 0 to 3 and row 1 ends at end_, 5.
    const std::size_t end = r + 1 < row_starts_.size() ? row_starts_[r + 1] - 1 : end_;
    return text.substr(row_starts_[r], end - row_starts_[r]);
}

std::size_t TableCells::width(std::string_view text, std::size_t r) const {
    if (const OffsetRow* row = offset_row(r)) return row->width;
    const std::string_view cells = row_text(text, r);
    return 1 + static_cast<std::size_t>(std::count(cells.begin(), cells.end(), '\t'));
}

// A cell ends one separator before the next cell of its row begins; the
// last ends where its row does.
std::string_view TableCells::cell(std::string_view text, std::size_t r, std::size_t i) const {
    if (const OffsetRow* row = offset_row(r)) {
        const std::size_t k = row->first + i;
        const std::size_t start = starts_[k];
        const std::size_t end = i + 1 < row->width ? starts_[k + 1] - 1
                                : r + 1 < row_starts_.size() ? row_starts_[r + 1] - 1
                                                             : end_;
        return text.substr(start, end - start);
    }
    const std::string_view cells = row_text(text, r);
    std::size_t start = 0;
    // Needs i below width(): past the last tab, find gives npos and adding 1 brings start back to
    // 0.
    for (std::size_t k = 0; k < i; ++k) start = cells.find('\t', start) + 1;
    const std::size_t end = cells.find('\t', start);
    return cells.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::vector<std::vector<std::string>> TableView::copy_rows(std::size_t first, std::size_t count) const {
    std::vector<std::vector<std::string>> out;
    // Clamped before adding, so the default count of SIZE_MAX can't overflow: 5 rows from 3 on end
    // at 5. A first of 7 gives last 7 and no rows.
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
        // Both ends are passed, so rows of different widths compare unequal instead of being read
        // past the shorter one.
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
    // The separator goes in before the start is noted, and the row count is still that of the
    // earlier rows, so the first row gets no line feed.
    if (table_.cells.row_count() > 0) table_.text += '\n';
    table_.cells.start_row(table_.text.size());
    row_has_cell_ = false;
}

void TableBuilder::start_cell() {
    if (row_has_cell_) table_.text += '\t';
    row_has_cell_ = true;
    // Taken after the tab, so the cell's offset points at its own text and current_cell() doesn't
    // include the separator.
    cell_start_ = table_.text.size();
    table_.cells.add_cell(cell_start_);
}

void TableBuilder::end_row() { table_.cells.end_row(table_.text); }

}  // namespace kz
