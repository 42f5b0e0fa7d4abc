// The rows of a CSV or workbook table held as one text, the cells joined by
// tabs and the rows by line feeds (the text the field patterns search), with
// where each cell lies in it. A million-cell sheet then costs its text and
// a few bytes a cell, where a string per cell cost several times the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// Where the cells of each row lie in a table's text. Rows are joined by one
// line feed, so a row ends where the next begins. A short row whose cells
// hold no tab or line feed is found again by its tabs and costs its start
// alone; other rows also keep where each of their cells begins.
class TableCells {
public:
    std::size_t row_count() const { return row_starts_.size(); }

    // Building, in order: a row is started at the offset where it begins
    // (one past the line feed after the row before), then its cells are
    // added by the offset where each begins, and the row is closed with the
    // table's text so far, whose end is where its last cell ends.
    void reserve(std::size_t rows, std::size_t cells);
    void start_row(std::size_t start);
    void add_cell(std::size_t start) { starts_.push_back(static_cast<std::uint32_t>(start)); }
    void end_row(std::string_view text);

    // Of row r: its cell count, and cell i's text.
    std::size_t width(std::string_view text, std::size_t r) const;
    std::string_view cell(std::string_view text, std::size_t r, std::size_t i) const;

    // Offsets are 32 bits: a table's text may not be longer.
    static constexpr std::size_t max_text_size = UINT32_MAX;

private:
    // Rows found by their tabs are this short at most, so finding a cell
    // reads a few hundred bytes at most, whatever the table.
    static constexpr std::size_t kByTabsCells = 32;
    static constexpr std::size_t kByTabsBytes = 512;

    // A row that keeps its cells' offsets.
    struct OffsetRow {
        std::uint32_t row;
        std::uint32_t first;  // index of its first cell in starts_
        std::uint32_t width;
    };
    const OffsetRow* offset_row(std::size_t r) const;
    std::string_view row_text(std::string_view text, std::size_t r) const;

    std::vector<std::uint32_t> row_starts_;
    std::vector<OffsetRow> offset_rows_;  // in row order
    std::vector<std::uint32_t> starts_;   // the cells of the offset rows
    std::uint32_t end_ = 0;               // where the last row ends
    std::uint32_t building_first_ = 0;    // the row being built: its first cell in starts_
};

// A read-only view of the rows of a table: rows by index or in order, each a
// row of cell texts.
class TableView {
public:
    class Row {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::string_view;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = std::string_view;
            iterator() = default;
            iterator(std::string_view text, const TableCells* cells, std::size_t r, std::size_t i)
                : text_(text), cells_(cells), r_(r), i_(i) {}
            std::string_view operator*() const { return cells_->cell(text_, r_, i_); }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++i_;
                return before;
            }
            bool operator==(const iterator& other) const { return i_ == other.i_; }

        private:
            std::string_view text_;
            const TableCells* cells_ = nullptr;
            std::size_t r_ = 0;
            std::size_t i_ = 0;
        };
        using const_iterator = iterator;
        using value_type = std::string_view;

        Row() = default;
        Row(std::string_view text, const TableCells* cells, std::size_t r) : text_(text), cells_(cells), r_(r) {}
        std::size_t size() const { return cells_->width(text_, r_); }
        bool empty() const { return size() == 0; }
        std::string_view operator[](std::size_t i) const { return cells_->cell(text_, r_, i); }
        iterator begin() const { return {text_, cells_, r_, 0}; }
        iterator end() const { return {text_, cells_, r_, size()}; }

    private:
        std::string_view text_;
        const TableCells* cells_ = nullptr;
        std::size_t r_ = 0;
    };

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Row;
        iterator() = default;
        iterator(std::string_view text, const TableCells* cells, std::size_t r) : text_(text), cells_(cells), r_(r) {}
        Row operator*() const { return {text_, cells_, r_}; }
        iterator& operator++() {
            ++r_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++r_;
            return before;
        }
        bool operator==(const iterator& other) const { return r_ == other.r_; }

    private:
        std::string_view text_;
        const TableCells* cells_ = nullptr;
        std::size_t r_ = 0;
    };
    using const_iterator = iterator;
    using value_type = Row;

    TableView() = default;
    TableView(std::string_view text, const TableCells& cells) : text_(text), cells_(&cells) {}

    std::size_t size() const { return cells_ ? cells_->row_count() : 0; }
    bool empty() const { return size() == 0; }
    Row operator[](std::size_t r) const { return {text_, cells_, r}; }
    iterator begin() const { return {text_, cells_, 0}; }
    iterator end() const { return {text_, cells_, size()}; }

    // The rows from `first` on, at most `count`, as strings of their own.
    std::vector<std::vector<std::string>> copy_rows(std::size_t first = 0, std::size_t count = SIZE_MAX) const;

private:
    std::string_view text_;
    const TableCells* cells_ = nullptr;
};

bool operator==(const TableView& table, const std::vector<std::vector<std::string>>& rows);

// A table's text with the cells in it.
struct SheetTable {
    std::string text;
    TableCells cells;

    TableView rows() const { return {text, cells}; }
    std::size_t size() const { return cells.row_count(); }
    bool empty() const { return size() == 0; }
    TableView::Row operator[](std::size_t r) const { return rows()[r]; }
};

inline bool operator==(const SheetTable& table, const std::vector<std::vector<std::string>>& rows) {
    return table.rows() == rows;
}

// Rows of separate strings as one table (for small tables built in code).
SheetTable table_of(const std::vector<std::vector<std::string>>& rows);

// Builds a table row by row, each cell's text appended in pieces.
class TableBuilder {
public:
    // `text_size` and `cells` are what the table will hold at most, reserved
    // once so a large table never holds its text twice while it grows.
    void reserve(std::size_t text_size, std::size_t rows, std::size_t cells);

    void start_row();
    void start_cell();
    void append(std::string_view piece) { table_.text += piece; }
    void append(char c) { table_.text += c; }
    void end_row();

    // The text of the cell being built.
    std::string_view current_cell() const { return std::string_view(table_.text).substr(cell_start_); }
    // Whether the text outgrew what 32-bit offsets reach.
    bool too_large() const { return table_.text.size() > TableCells::max_text_size; }

    SheetTable take() { return std::move(table_); }

private:
    SheetTable table_;
    std::size_t cell_start_ = 0;
    bool row_has_cell_ = false;
};

}  // namespace kz
