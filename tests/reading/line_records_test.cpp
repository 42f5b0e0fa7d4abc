/*
 * Checks the path from a page's text to the named parts of a record: cutting text into lines,
 * joining lines into records by the plugin's start, end and ignore patterns, and matching a joined
 * record against its pattern. One plugin text serves the grouping and the matching tests, so a
 * change to it can move the expected values of both. The last test covers lines that are taken one
 * by one and not joined.
 */
#include "reading/line_records.h"

#include <gtest/gtest.h>

#include "plugin_test_support.h"

namespace kz {
namespace {

using testing::loaded_plugin;

// next_line_piece cuts each piece off the front of text, and the loop ends when nothing is left.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    while (auto line = next_line_piece(text)) out.emplace_back(*line);
    return out;
}

TEST(LineRecords, NextLinePiece) {
    EXPECT_EQ(lines_of("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lines_of("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(lines_of(""), std::vector<std::string>{});
    EXPECT_EQ(lines_of("\n"), std::vector<std::string>{""});
    EXPECT_EQ(lines_of("a\r"), std::vector<std::string>{"a\r"}) << "only a \\r before \\n goes";
}

// The description is matched lazily and the pattern is tied to the end, so the amount is the last
// number, with CR or DR after it or nothing.
const std::string kPlugin =
    "name: t\nfileTypes: [pdf]\npdf:\n"
    "  start: '^\\d\\d/\\d\\d'\n"
    "  end: ['^Page total', '^Carried']\n"
    "  ignore: ['^\\s*$', 'Statement page']\n"
    "  pattern: '^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,.]+)(?: (?P<type>CR|DR))?$'\n";

std::vector<LineRecord> group(const LoadedParserPlugin& p, const std::vector<std::string>& pages) {
    return group_lines_into_records({p.pdf->start, p.pdf->end, p.pdf->ignore}, pages);
}

// Lines are joined with one space and keep their own blanks, so the six before LONDON come out as
// seven. Pages count from 1, and an empty page still takes a number.
TEST(LineRecords, GroupingAcrossPages) {
    const auto p = loaded_plugin(kPlugin);
    struct Case {
        const char* what;
        std::vector<std::string> pages;
        std::vector<std::pair<std::uint32_t, std::string>> records;
    } const cases[] = {
        {"continuation kept, footer closes, total on the next page dropped",
         {"Header\n01/02 SHOP\n      LONDON   12.00\nPage total 12.00\n", "Carried forward 12.00\n02/02 PAY 5.00\n"},
         {{1, "01/02 SHOP       LONDON   12.00"}, {2, "02/02 PAY 5.00"}}},
        {"a record open at the end of a page keeps its page",
         {"01/02 SHOP\n", "Statement page 2\nMORE 3.00\n", "", "02/02 X 1.00"},
         {{1, "01/02 SHOP MORE 3.00"}, {4, "02/02 X 1.00"}}},
        {"blank and white-space lines never reach the patterns", {"01/02 A\n \t \n\nB 1.00\n"}, {{1, "01/02 A B 1.00"}}},
        {"a leading space keeps a line from starting a record", {"01/02 A 1.00\n 02/02 B 2.00\n"},
         {{1, "01/02 A 1.00  02/02 B 2.00"}}},
        {"CRLF line ends", {"01/02 A\r\nB 1.00\r\n"}, {{1, "01/02 A B 1.00"}}},
        {"ignore wins over start; an end line closes the record and is dropped", {"01/02 Statement page\n01/02 Page total\nPage total\n"},
         {{1, "01/02 Page total"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::uint32_t, std::string>> got;
        for (const auto& r : group(p, c.pages)) got.emplace_back(r.page, r.text);
        EXPECT_EQ(got, c.records) << c.what;
    }
}

TEST(LineRecords, MatchingRecords) {
    const auto p = loaded_plugin(kPlugin);
    std::vector<UnmatchedLine> unmatched;
    // Runs of white space, the no-break space among them, fold to one space before the match; the
    // pattern needs this, as it has single spaces between its groups.
    auto row = match_pdf_record({3, "01/02  CARD\u00A0SHOP \t 1,200.50 CR"}, *p.pdf, unmatched);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text, "01/02 CARD SHOP 1,200.50 CR");
    EXPECT_EQ(row->date, "01/02");
    EXPECT_EQ(row->description, "CARD SHOP");
    EXPECT_EQ(row->amount, "1,200.50");
    EXPECT_EQ(row->type, "CR");
    EXPECT_EQ(row->balance, "") << "no such group";
    EXPECT_EQ(row->page, 3u);
    auto no_type = match_pdf_record({1, "01/02 A 5"}, *p.pdf, unmatched);
    ASSERT_TRUE(no_type);
    EXPECT_EQ(no_type->type, "") << "the group took no part";
    EXPECT_TRUE(unmatched.empty());
    EXPECT_FALSE(match_pdf_record({2, "Opening   balance"}, *p.pdf, unmatched));
    EXPECT_EQ(unmatched, (std::vector<UnmatchedLine>{{2, "Opening balance", "pdf.pattern didn't match"}}));
}

TEST(LineRecords, BalanceLines) {
    const std::vector<std::string> pages = {"a\n\n b \n", "c"};
    // Blank lines are kept here, unlike in grouping, so page 1 gives three lines and page 2 one.
    const auto lines = page_lines(pages);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, " b ");
    EXPECT_EQ(lines[3].page, 2u);
    const auto collapsed = collapse_line_texts({{2, " Savings   100 "}});
    ASSERT_EQ(collapsed.size(), 1u);
    EXPECT_EQ(collapsed[0].text, "Savings 100");
    EXPECT_EQ(collapsed[0].page, 2u);
    EXPECT_TRUE(collapsed[0].reportUnmatched);
}

}  // namespace
}  // namespace kz
