/*
 * Checks how spreadsheet cells become text and rows, and how cell references and number formats
 * are read. A typed cell value turns into a string through cell_text, and grid_rows lays placed
 * cells out as rows of such strings. The format tests cover the step before: where a reference
 * points, and whether a number is to be shown as a date.
 */
#include "reading/cell.h"

#include <gtest/gtest.h>

#include "reading/spreadsheet_formats.h"

namespace kz {
namespace {

TEST(CellText, EachKindGivesItsText) {
    // A date serial's fraction is the time of day and is dropped, so 45292.99 is still 2024-01-01.
    // The 1900 calendar counts a 29 February 1900 that never was, so 59 and 61 are neighbouring
    // real days. Serials out of range give empty text.
    const std::pair<CellValue, const char*> cases[] = {
        {std::int64_t{-42}, "-42"},
        {1234.5, "1234.5"},
        {12.0, "12"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {-0.25, "-0.25"},
        {std::string_view(" as stored "), " as stored "},
        {true, "true"},
        {false, "false"},
        {DateSerial{45292, false}, "2024-01-01"},
        {DateSerial{45292.99, false}, "2024-01-01"},
        {DateSerial{1, false}, "1900-01-01"},
        {DateSerial{59, false}, "1900-02-28"},
        {DateSerial{61, false}, "1900-03-01"},
        {DateSerial{0, true}, "1904-01-01"},
        {DateSerial{-1, false}, ""},
        {DateSerial{1e12, false}, ""},
        {IsoText{"2024-01-02T10:00:00"}, "2024-01-02T10:00:00"},
        {CellErrorValue{}, ""},
        {std::monostate{}, ""},
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(cell_text(cell), expected) << expected;
}

TEST(GridRows, TheUsedRangeIsDenseAndBounded) {
    // The range runs from row 1 to 2 and column 1 to 3; the empty cell at 5, 5 does not widen it.
    const std::vector<PlacedCell> cells = {{2, 3, std::string_view("b")}, {1, 1, std::int64_t{7}}, {5, 5, std::monostate{}}};
    EXPECT_EQ(grid_rows(cells).value(),
              (std::vector<std::vector<std::string>>{{"7", "", ""}, {"", "", "b"}}));
    EXPECT_TRUE(grid_rows({}).value().empty());
    const std::vector<PlacedCell> twice = {{0, 1, std::string_view("x")}, {0, 0, std::string_view("a")}, {0, 0, std::string_view("b")}};
    EXPECT_EQ(grid_rows(twice).value(), (std::vector<std::vector<std::string>>{{"b", "x"}})) << "the later value counts";
    // Two cells are enough to be refused: the limit is on the area they span, not on how many are
    // given.
    const auto far = grid_rows({{0, 0, true}, {1048575, 16383, true}});
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error(), "the sheet's used range of 1048576 rows and 16384 columns is larger than 2000000 cells");
}

TEST(SpreadsheetFormats, CellReferences) {
    EXPECT_EQ(parse_cell_reference("A1")->row, 0u);
    EXPECT_EQ(parse_cell_reference("B7")->column, 1u);
    // Indexes count from zero: XFD is 24*676 + 6*26 + 4 = 16384, hence 16383. XFE and row 1048577
    // below are one past the end.
    EXPECT_EQ(parse_cell_reference("XFD1048576")->column, 16383u);
    for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "a1", "A1B", "AAAA1"}) {
        EXPECT_FALSE(parse_cell_reference(bad)) << bad;
    }
}

TEST(SpreadsheetFormats, DateFormatsAreFoundByIdOrCode) {
    // With an empty code the id alone decides. Under id 164 the code does, where a d or m that is
    // quoted, escaped, after an underscore or in a colour name is no date part, while [h] is.
    const std::tuple<std::uint32_t, const char*, bool> cases[] = {
        {14, "", true}, {22, "", true}, {0, "General", false}, {2, "0.00", false},
        {164, "yyyy-mm-dd", true}, {164, "dd/mm/yy hh:mm", true}, {164, "[h]:mm", true},
        {164, "#,##0.00 \"days\"", false}, {164, "[Red]0.00;[Blue]-0.00", false},
        {164, "0.00\\d", false}, {164, "0_m", false},
    };
    for (const auto& [id, code, expected] : cases) EXPECT_EQ(is_date_number_format(id, code), expected) << code;
}

}  // namespace
}  // namespace kz
