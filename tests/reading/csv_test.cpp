#include "reading/csv.h"

#include <gtest/gtest.h>

#include <span>

#include "reading/cell.h"
#include "reading/statement_document.h"

namespace kz {
namespace {

struct Case {
    const char* shows;
    std::string input;
    CsvRecords expected;
};

void expect_records(std::span<const Case> cases) {
    for (const Case& c : cases) {
        const auto records = parse_csv(c.input);
        ASSERT_TRUE(records) << c.shows << ": " << records.error();
        EXPECT_EQ(*records, c.expected) << c.shows;
    }
}

TEST(Csv, RecordsFollowTheQuotingRules) {
    const Case cases[] = {
        {"two lines", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"trailing line feed adds no record", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"ragged rows", "a\nb,c,d\n", {{"a"}, {"b", "c", "d"}}},
        {"quoted comma, line break and quote", "\"x, y\",\"1\n2\",\"say \"\"hi\"\"\"\n",
         {{"x, y", "1\n2", "say \"hi\""}}},
        {"fields are not trimmed", " a , b \n", {{" a ", " b "}}},
        {"empty fields", ",,\n", {{"", "", ""}}},
        {"blank line gives one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"byte-order mark is skipped", "\xEF\xBB\xBF" "Date,x\n", {{"Date", "x"}}},
        {"mark only at the very start", "a,\xEF\xBB\xBF\n", {{"a", "\xEF\xBB\xBF"}}},
        {"empty file", "", {}},
        {"UTF-8 text", "Caf\xC3\xA9\n", {{"Caf\xC3\xA9"}}},
    };
    expect_records(cases);
}

// Statements written by hand or by simple programs bend the quoting rules;
// each of these once made the whole file unreadable.
TEST(Csv, StrayQuotesStillRead) {
    const Case cases[] = {
        {"inch mark in a description", "02/03/2026,Shop 12\" TV stand,-89.00\n",
         {{"02/03/2026", "Shop 12\" TV stand", "-89.00"}}},
        {"quote inside a name", "O\"Neil Hardware,5\n", {{"O\"Neil Hardware", "5"}}},
        {"quote ending an unquoted field", "ab\",c\n", {{"ab\"", "c"}}},
        {"a quote after text is not an opening quote", "a \"x\",y\n", {{"a \"x\"", "y"}}},
        {"text after the closing quote joins the field", "\"x\"y,z\n", {{"xy", "z"}}},
        {"quotes after the closing quote are ordinary", "\"a\"\"b\"c\"d,e\n", {{"a\"bc\"d", "e"}}},
        {"a quote never closed is text", "a,\"open\nb,c\n", {{"a", "\"open"}, {"b", "c"}}},
        {"a lone quote", "\"", {{"\""}}},
        {"two stray quotes lines apart stay text", "\"open,1\nb,12\" TV\n", {{"\"open", "1"}, {"b", "12\" TV"}}},
        {"empty quoted fields", "\"\",x,\"\"\r\ny\n", {{"", "x", ""}, {"y"}}},
    };
    expect_records(cases);
}

// Exporters write ", " between fields: blanks before an opening quote are
// passed over and the field read as quoted, so a comma inside it stays in it.
// Once the bytes after such a blank opened no quote, the comma split the
// field and moved the amount a column on. Only a quote whose closing quote
// ends the field opens one: others are text, and a lone quote once took the
// rest of the file into one cell.
TEST(Csv, BlanksBeforeAnOpeningQuote) {
    const Case cases[] = {
        {"comma inside a quoted description", "2026-03-01, \"Refund 5, 10\", 3.00\n",
         {{"2026-03-01", "Refund 5, 10", " 3.00"}}},
        {"blanks and tabs, first field too", "  \"a,b\",\t\"c\"\n", {{"a,b", "c"}}},
        {"a closing quote the field goes on after is text", " \"x\" y,z\n", {{" \"x\" y", "z"}}},
        {"blanks after the closing quote", " \"a,b\" ,c\n", {{"a,b ", "c"}}},
        {"a lone quote after a blank is text", "1, \"Kiosk 24h, -2.00\n2, Fuel, -4\n",
         {{"1", " \"Kiosk 24h", " -2.00"}, {"2", " Fuel", " -4"}}},
        {"it never pairs with a later field's quote", "1, \"Kiosk, -2\n2, \"Refund 5, 10\", 3\n",
         {{"1", " \"Kiosk", " -2"}, {"2", "Refund 5, 10", " 3"}}},
        {"a quoted line break after a blank", "1, \"a\nb\", 2\n", {{"1", "a\nb", " 2"}}},
        {"a doubled quote inside", " \"say \"\"hi\"\"\",1\n", {{"say \"hi\"", "1"}}},
        {"blanks before other text stay", " a, 12\" TV\n", {{" a", " 12\" TV"}}},
        {"blanks alone stay", "a,  \n", {{"a", "  "}}},
    };
    expect_records(cases);
}

// The line each record begins on, found from the records: quoted line
// breaks make a record longer than one line.
TEST(Csv, RecordLines) {
    const std::string text =
        "Date,Description\r\n"             // line 1
        "1,\"two\nlines\"\r\n"            // 2-3
        "\r\n"                              // 4, blank
        "2,\"three\r\nlines\nhere\"\n"   // 5-7
        "3,x\r"                              // 8, a lone carriage return
        "4,y\n";                             // 9
    const auto records = parse_csv(text);
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 6u);
    const std::size_t expected[] = {1, 2, 4, 5, 8, 9};
    CsvRecordLines lines;
    for (std::size_t r = 0; r < records->size(); ++r) EXPECT_EQ(lines.line_of(records->rows(), r), expected[r]) << r;
    // Asked out of order it counts again.
    EXPECT_EQ(lines.line_of(records->rows(), 1), 2u);
    EXPECT_EQ(CsvRecordLines().line_of(records->rows(), 5), 9u);
}

// A field that is not UTF-8 is the one fault of a CSV file.
TEST(Csv, FaultsNameRecordLineAndField) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb,Caf\xE9\n", "record 2 (line 2, field 2): invalid UTF-8 at byte 4 of the field"},
        {"a,\"x\ny\",\"open\xE9\"\n", "record 1 (line 2, field 3): invalid UTF-8 at byte 5 of the field"},
        {"a\n\"x\"y\xE9\n", "record 2 (line 2, field 1): invalid UTF-8 at byte 3 of the field"},
        {"ab\"c\xE9\n", "record 1 (line 1, field 1): invalid UTF-8 at byte 5 of the field"},
        {"\xED\xA0\x80\n", "record 1 (line 1, field 1): invalid UTF-8 at byte 1 of the field"},
    };
    for (const auto& [input, expected] : cases) {
        const auto records = parse_csv(input);
        ASSERT_FALSE(records) << expected;
        EXPECT_EQ(records.error(), expected);
    }
}

TEST(Csv, CellsAreBoundedLikeASheet) {
    // One wide record and many short ones: the bound counts every cell.
    const std::string wide(max_sheet_cells, ',');
    EXPECT_EQ(parse_csv(wide).error(), "record 1 (line 1): the file holds more than 2000000 cells");
    std::string tall;
    for (std::uint64_t i = 0; i < max_sheet_cells / 2; ++i) tall += "a,b\n";
    const auto fits = parse_csv(tall);
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->size(), max_sheet_cells / 2);
    EXPECT_EQ(parse_csv(tall + "c\n").error(), "record 1000001 (line 1000001): the file holds more than 2000000 cells");
    EXPECT_EQ(read_statement_file("big.csv", wide, std::nullopt, std::nullopt).error(),
              "could not read CSV: record 1 (line 1): the file holds more than 2000000 cells");
}

}  // namespace
}  // namespace kz
