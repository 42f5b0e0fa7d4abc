#include "reading/packed_cells.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace kz {
namespace {

std::string shown(const PlacedCell& cell) {
    return fmt::format("{},{} #{} {}", cell.row, cell.column, cell.value.index(), cell_text(cell.value));
}

// Every kind of value, with rows that step forward, back and far, and
// columns up to the last; repeated, the cells fill many blocks.
TEST(PackedCells, EveryValueReadsBackInTheOrderAdded) {
    SharedStrings shared;
    shared.add("first");
    shared.add("");
    shared.add("Caf\xC3\xA9 \xE2\x82\xAC");
    const std::string_view text = "tab\there";
    const std::vector<PlacedCell> kinds = {
        {0, 0, std::int64_t{-42}},
        {0, 1, std::numeric_limits<std::int64_t>::min()},
        {0, 2, std::numeric_limits<std::int64_t>::max()},
        {1, 16383, 1234.5},
        {1, 3, -0.0},
        {1048575, 0, text},
        {3, 7, std::string_view()},
        {3, 8, true},
        {3, 9, false},
        {2, 0, DateSerial{45292.5, false}},
        {2, 1, DateSerial{0, true}},
        {2, 2, IsoText{"2024-01-02T10:00:00"}},
        {2, 3, CellErrorValue{}},
    };
    PackedCells cells(&shared);
    std::vector<std::string> expected;
    for (std::uint32_t round = 0; round < 3000; ++round) {
        for (const PlacedCell& cell : kinds) {
            cells.push_back(cell);
            expected.push_back(shown(cell));
        }
        cells.push_back({round, 4, std::monostate{}});  // not kept
        cells.push_shared(round, 5, round % 3);
        expected.push_back(shown({round, 5, shared[round % 3]}));
    }
    EXPECT_EQ(cells.size(), expected.size());
    std::vector<std::string> read;
    PlacedCell cell;
    for (auto reader = cells.reader(); reader.next(cell);) read.push_back(shown(cell));
    EXPECT_EQ(read, expected);
}

// The table written from packed cells as they come is the one the placed
// cells give when sorted: in order or not, with two values at one place, a
// range too large, texts holding the separators.
TEST(GridRows, PackedCellsGiveTheTableOfThePlacedCells) {
    const std::vector<std::vector<PlacedCell>> cases = {
        {},
        {{0, 0, std::string_view("a")}, {0, 2, std::int64_t{1}}, {2, 1, 2.5}, {2, 2, true}},
        {{4, 3, std::string_view("late")}, {1, 1, std::int64_t{7}}, {1, 0, DateSerial{45292, false}}},
        {{0, 1, std::string_view("x")}, {0, 0, std::string_view("a")}, {0, 0, std::string_view("b")}},
        {{0, 0, std::string_view("a")}, {0, 0, std::string_view("b")}, {0, 1, std::string_view("c")}},
        {{5, 5, std::string_view("one\ttab")}, {5, 6, std::string_view("two\nlines")}, {6, 5, CellErrorValue{}}},
        {{0, 0, true}, {1048575, 16383, true}},
        {{1048575, 16383, true}, {0, 0, true}},
    };
    for (const auto& placed : cases) {
        PackedCells packed;
        for (const PlacedCell& cell : placed) packed.push_back(cell);
        const auto from_packed = grid_rows(packed);
        const auto from_placed = grid_rows(placed);
        const std::string name = placed.empty() ? "no cells" : shown(placed.front());
        ASSERT_EQ(from_packed.has_value(), from_placed.has_value()) << name;
        if (!from_placed) {
            EXPECT_EQ(from_packed.error(), from_placed.error()) << name;
            continue;
        }
        EXPECT_EQ(from_packed->text, from_placed->text) << name;
        EXPECT_EQ(from_packed->rows().copy_rows(), from_placed->rows().copy_rows()) << name;
    }
}

}  // namespace
}  // namespace kz
