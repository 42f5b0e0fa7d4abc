// CSV and Excel rows: the header row found by the plugin's texts, each column
// mapped to a header cell, every row below it a transaction candidate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reading/parse_output.h"
#include "reading/parser_plugin.h"
#include "reading/table_cells.h"

namespace kz {

// Lower-cased, white space collapsed: how header cells, headerContains texts
// and column names are compared.
std::vector<std::string> normalize_header_cells(const std::vector<std::string>& texts);
std::vector<std::string> normalize_header_cells(const TableView::Row& row);

// The position of the header cell for one column: the first cell equal to
// its normalised name, else the first that contains it; a warning otherwise.
std::optional<std::size_t> check_table_column(const std::vector<std::string>& header_cells,
                                              const std::optional<std::string>& column_name, std::string_view key,
                                              std::vector<std::string>& warnings);

struct ColumnPositions {
    std::optional<std::size_t> date, description, amount, debit, credit, balance, type;
};

// The candidate of one data row, or none for a blank row.
std::optional<RowTexts> row_text(const TableView::Row& row, const ColumnPositions& columns);

// Where a table's candidates are: the rows from first_row on, read by
// columns. None (with warnings) when no header row or date column is found.
struct TableLayout {
    std::size_t first_row = 0;
    ColumnPositions columns;
};

// How wide a CSV row is: its places, empty ones included, and how far its
// text reaches (up to the last cell that holds more than white space). A
// writer gives every row the same places, but some leave a trailing one empty
// and some drop it.
struct RowWidth {
    std::size_t places = 0;
    std::size_t reach = 0;
};
RowWidth row_width(const TableView::Row& row);

// The widest a data row of a CSV table may be, measure by measure: the
// header's, or the width more than half of the data rows (two at least) have
// when that is wider: a column the header does not name, which no plugin can
// name either. A comma in an unquoted cell makes its row wider than the rest.
RowWidth widest_data_row(const TableView& rows, const TableLayout& layout);
std::optional<TableLayout> table_layout(const TableSection& table, const TableView& rows,
                                        std::vector<std::string>& warnings);

// Every candidate below the header row, warnings for what was not found.
std::vector<RowTexts> table_candidates(const TableSection& table, const TableView& rows,
                                       std::vector<std::string>& warnings);

}  // namespace kz
