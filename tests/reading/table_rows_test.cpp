#include "reading/table_rows.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TableSection section(std::vector<std::string> header_contains, TableColumns columns) {
    TableSection t;
    t.headerContains = std::move(header_contains);
    t.columns = std::move(columns);
    return t;
}

TableColumns columns(std::string date, std::string description) {
    TableColumns c;
    c.date = std::move(date);
    c.description = std::move(description);
    return c;
}

TEST(TableRows, ColumnPositions) {
    const auto cells = normalize_header_cells({"Value Date", "Txn  Date", "Narration / Details", "Closing\u00A0BALANCE"});
    std::vector<std::string> warnings;
    EXPECT_EQ(check_table_column(cells, "Txn Date", "date", warnings), 1u) << "equal after normalising";
    EXPECT_EQ(check_table_column(cells, "date", "date", warnings), 0u) << "first cell that contains it";
    EXPECT_EQ(check_table_column(cells, "closing balance", "balance", warnings), 3u);
    EXPECT_EQ(check_table_column(cells, std::nullopt, "type", warnings), std::nullopt);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(check_table_column(cells, "Opening  Balance", "balance", warnings), std::nullopt);
    EXPECT_EQ(warnings, std::vector<std::string>{"table.columns.balance: no header cell named 'opening balance'"});
}

TEST(TableRows, HeaderRowAndCandidates) {
    TableColumns c = columns("Date", "Narration");
    c.amount = "Amount";
    c.balance = "Amount";  // two keys may name one cell
    const std::vector<std::vector<std::string>> rows = {
        {"Account", "1234"},
        {"DATE", "Narration / Details", "Amount"},
        {"01/02/2026", "  Shop  ", " -5.00 "},
        {"", " ", ""},
        {},
        {"02/02/2026"},
        {"Total", "", "-5.00"},
    };
    std::vector<std::string> warnings;
    const auto got = table_candidates(section({"Date", "Narration"}, c), table_of(rows).rows(), warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(got.size(), 3u) << "blank rows leave no trace";
    EXPECT_EQ(got[0].text, "01/02/2026 |   Shop   |  -5.00 ");
    EXPECT_EQ(got[0].description, "Shop");
    EXPECT_EQ(got[0].amount, "-5.00");
    EXPECT_EQ(got[0].balance, "-5.00");
    EXPECT_FALSE(got[0].page);
    EXPECT_EQ(got[1].description, "") << "short row";
    EXPECT_EQ(got[2].date, "Total");
}

TEST(TableRows, WhatIsNotFound) {
    std::vector<std::vector<std::string>> rows(50, std::vector<std::string>{"x"});
    rows.push_back({"Date", "Details"});
    rows.push_back({"01/02/2026", "Shop"});
    std::vector<std::string> warnings;
    EXPECT_TRUE(table_candidates(section({}, columns("Date", "Details")), table_of(rows).rows(), warnings).empty());
    EXPECT_EQ(warnings, std::vector<std::string>{"header row not found (looked for date, details)"})
        << "row 51 is not searched";

    warnings.clear();
    const std::vector<std::vector<std::string>> table = {{"Booked", "Details"}, {"01/02/2026", "Shop"}};
    EXPECT_TRUE(table_candidates(section({"details"}, columns("Posted  On", "Details")), table_of(table).rows(),
                                 warnings).empty());
    EXPECT_EQ(warnings, std::vector<std::string>{"table.columns.date: no header cell named 'posted on'"});
}

}  // namespace
}  // namespace kz
