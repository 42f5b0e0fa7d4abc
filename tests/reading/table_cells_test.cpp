#include "reading/table_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kz {
namespace {

// Short rows of plain cells are found again by their tabs; rows with a tab
// or line feed in a cell, many cells or a long text keep an offset a cell.
// Every kind reads back as it was built, in order and by index.
TEST(TableCells, EveryKindOfRowReadsBackAsBuilt) {
    const std::vector<std::vector<std::string>> rows = {
        {"2024-01-02", "Coffee", "-3.50"},
        {},
        {""},
        {"a\tb", "a tab inside"},
        {"line\nbreak", "x"},
        std::vector<std::string>(40, "w"),
        {std::string(600, 'l'), "long"},
        {"", "", ""},
        {"last", "row"},
    };
    const SheetTable table = table_of(rows);
    EXPECT_EQ(table, rows);
    EXPECT_EQ(table.rows().copy_rows(), rows);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(table[r].size(), rows[r].size()) << r;
        for (std::size_t i = 0; i < rows[r].size(); ++i) EXPECT_EQ(table[r][i], rows[r][i]) << r << "," << i;
    }
    EXPECT_EQ(table.rows().copy_rows(3, 2), (std::vector<std::vector<std::string>>{rows[3], rows[4]}));
}

}  // namespace
}  // namespace kz
