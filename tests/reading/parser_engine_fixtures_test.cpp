// The whole engine on the statement fixtures, one plugin per kind of file;
// the expected rows are written out from the fixtures' content
// (make_fixtures.py).
#include <gtest/gtest.h>

#include "plugin_test_support.h"
#include "reading/parser_engine.h"
#include "reading_test_support.h"
#include "app/date_text.h"

namespace kz {
namespace {

using testing::fixture_bytes;
using testing::loaded_plugin;
using testing::reading_fixture;

// Reads a fixture with the sheet the plugin names, or none when it has no table section. A failed
// read records a test failure and goes on with an empty document, so the caller's own checks fail
// too and nothing reads through a missing result.
StatementDocument read_fixture(const std::string& name, const LoadedParserPlugin& plugin) {
    const auto& table = plugin.plugin.table;
    auto document = read_statement_file(reading_fixture(name), fixture_bytes(name), std::nullopt,
                                         table ? table->sheet : std::nullopt);
    EXPECT_TRUE(document) << name << ": " << (document ? "" : document.error());
    return document ? std::move(*document) : StatementDocument{};
}

// One expected row. It has no debit or credit, because expect_rows works out from the type and the
// sign of the amount which of them must be there.
struct Row {
    std::uint64_t seq;
    RowType type;
    const char* date;
    const char* description;
    double amount;
    std::optional<double> balance;
    std::optional<std::uint32_t> page;
};

void expect_rows(const ParseOutput& out, const std::vector<Row>& expected) {
    // A wrong count leaves this function at once, so the loop can't index past the shorter list.
    // The calling test still goes on with its later checks.
    ASSERT_EQ(out.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ParsedRow& got = out.rows[i];
        const Row& want = expected[i];
        SCOPED_TRACE(want.description);
        EXPECT_EQ(got.seq, want.seq);
        EXPECT_EQ(got.rowType, want.type);
        EXPECT_EQ(date_text(got.date), want.date);
        EXPECT_EQ(got.description, want.description);
        EXPECT_DOUBLE_EQ(got.amount, want.amount);
        // Money out has a debit and no credit, money in the reverse; a balance row and an amount
        // of zero have neither. Only their presence is compared, not their size.
        EXPECT_EQ(got.debit.has_value(), want.type == RowType::Transaction && want.amount < 0);
        EXPECT_EQ(got.credit.has_value(), want.type == RowType::Transaction && want.amount > 0);
        EXPECT_EQ(got.balance, want.balance);
        EXPECT_EQ(got.page, want.page);
    }
}

constexpr auto T = RowType::Transaction;
constexpr auto B = RowType::Balance;

// The running balance decides each amount's direction (sign auto with an
// amount and a balance group), and the last balance is also listed.
const std::string kPdfPlugin = R"(name: Example Bank current account
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
fields:
  account: 'Account (\d\d-\d\d-\d\d \d+)'
  iban: 'IBAN (\S+)'
pdf:
  start: '^\d\d/\d\d/\d{4}\s'
  end: ['^Example Bank']
  ignore: ['^Date\s+Description']
  pattern: '^(?P<date>\S+) (?P<description>.+?) (?P<amount>-?[\d,]+\.\d\d) (?P<balance>[\d,]+\.\d\d)$'
balances:
  pattern: '^15/01/2024\s+(?P<description>TRANSFER TO SAVINGS)\s+\S+\s+(?P<balance>[\d,.]+)$'
)";

TEST(ParserEngineFixtures, Pdf) {
    const auto plugin = loaded_plugin(kPdfPlugin);
    ASSERT_EQ(plugin.sign, Sign::Balance);
    const auto out = run_parser_plugin(plugin, read_fixture("statement.pdf", plugin));
    EXPECT_EQ(out.fields, (std::vector<std::pair<std::string, std::string>>{{"account", "12-34-56 87654321"}}));
    // The last line of the statement is read twice, as a transaction and by the balances pattern.
    // The balance row follows the transactions, takes the next number and has an amount of 0.
    expect_rows(out, {
                         {1, T, "2024-01-03", "CARD PAYMENT GROCER LTD", -42.10, 1157.90, 1},
                         {2, T, "2024-01-05", "SALARY ACME CORP", 2500.00, 3657.90, 1},
                         {3, T, "2024-01-09", "DIRECT DEBIT POWER CO", -85.00, 3572.90, 1},
                         {4, T, "2024-01-15", "TRANSFER TO SAVINGS", -500.00, 3072.90, 1},
                         {5, B, "2024-01-15", "TRANSFER TO SAVINGS", 0, 3072.90, 1},
                     });
    EXPECT_TRUE(out.unmatched.empty());
    // The first row has no earlier balance to compare with, so its direction is a guess. From then
    // on the balances decide: 1157.90 to 3657.90 is a rise of 2500.00 and so money in, and 3657.90
    // to 3572.90 a fall of 85.00 and so money out.
    EXPECT_EQ(out.warnings, (std::vector<std::string>{
                                "field 'iban' not found",
                                "2024-01-03 CARD PAYMENT GROCER LTD: balance doesn't explain the amount; treated as money out",
                            }));
    EXPECT_EQ(out.skipped, 0u);
}

TEST(ParserEngineFixtures, PdfPagesContinueTheNumbering) {
    const auto plugin = loaded_plugin(kPdfPlugin);
    const auto out = run_parser_plugin(plugin, read_fixture("three-pages.pdf", plugin));
    ASSERT_EQ(out.rows.size(), 12u + 3u);  // each page repeats the four rows; three balance lines
    EXPECT_EQ(out.rows[4].page, 2u);
    EXPECT_EQ(out.rows[4].seq, 5u);
    EXPECT_EQ(out.rows[4].description, "CARD PAYMENT GROCER LTD");
    // The second page repeats the first: the balance carried over from page 1 does not explain its first row.
    EXPECT_DOUBLE_EQ(out.rows[4].amount, -42.10);
    // Indexes 0 to 11 are the transactions of all pages and 12 to 14 the balance lines, so this is
    // the one from the last page.
    EXPECT_EQ(out.rows[14].rowType, RowType::Balance);
    EXPECT_EQ(out.rows[14].page, 3u);
    // One warning is for the iban field and three are for the first row of each page. Pages 2 and
    // 3 start after a balance of 3072.90, and the step from there to 1157.90 is not 42.10.
    EXPECT_EQ(out.warnings.size(), 1u + 3u);
}

TEST(ParserEngineFixtures, Csv) {
    const auto plugin = loaded_plugin(R"(name: Example Bank CSV
fileTypes: [csv]
skip: ['^Caf']
table:
  columns: {date: Date, description: Description, amount: Amount}
balances:
  pattern: '^and left\t(?P<balance>[\d.]+)\t(?P<description>\w+)$'
)");
    // The plugin names no sign rule; with an amount column and neither a balance nor a type column
    // it becomes signed.
    ASSERT_EQ(plugin.sign, Sign::Signed);
    const auto out = run_parser_plugin(plugin, read_fixture("statement.csv", plugin));
    // The balance comes from inside the refused record but does not take that record's date,
    // 2024-01-05. Without a date of its own it gets the date of the last stored transaction,
    // 2024-01-03.
    expect_rows(out, {
                         {1, T, "2024-01-03", "GROCER, HIGH ST", -42.10, std::nullopt, std::nullopt},
                         {2, B, "2024-01-03", "extra", 0, 2500.00, std::nullopt},
                     });
    EXPECT_EQ(out.skipped, 1u);
    // The record of two lines fills a fourth cell the header has no column for.
    EXPECT_EQ(out.unmatched, (std::vector<UnmatchedLine>{{std::nullopt, "2024-01-05 | Said \"hi\"\nand left | 2500.00 | extra",
                                                          "line 3 has 4 values but the header has 3 columns"}}));
    // These are indexes into unmatched: entry 0 had a readable date, so it counts as a refused
    // transaction and not as a stray line.
    EXPECT_EQ(out.refused, std::vector<std::size_t>{0});
    EXPECT_TRUE(out.warnings.empty());
}

TEST(ParserEngineFixtures, Workbooks) {
    const auto plugin = loaded_plugin(R"(name: Example Bank workbook
fileTypes: [excel]
creditMarkers: ['TRUE']
table:
  sheet: Transactions
  headerContains: [description, AMOUNT]
  columns: {date: Date, description: Description, amount: Amount, type: Flag}
)");
    // The type column, with no sign key in the plugin, leads to this rule. The header is found
    // although headerContains and columns write its names in different case.
    ASSERT_EQ(plugin.sign, Sign::CrDr);
    const Row cafe{1, T, "2024-01-01", "Caf\u00e9 payment", 1.0, std::nullopt, std::nullopt};
    const Row refund{2, T, "2024-01-02", "Refund", -2.5, std::nullopt, std::nullopt};
    struct Case {
        const char* file;
        std::vector<Row> rows;
        // Empty cells keep their place in this text: " | Fee | -42 |  | " stands for five cells,
        // of which two hold a value.
        const char* unmatched;  // the row without a date
    } const cases[] = {
        {"statement.xlsx", {cafe, refund, {3, T, "2024-01-03", "Fee", -42, std::nullopt, std::nullopt}},
         " | ratio | 0.1 |  | "},
        {"statement.xls", {cafe, refund}, " | Fee | -42 |  | "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto out = run_parser_plugin(plugin, read_fixture(c.file, plugin));
        expect_rows(out, c.rows);
        EXPECT_TRUE(out.warnings.empty());
        EXPECT_EQ(out.unmatched, (std::vector<UnmatchedLine>{{std::nullopt, c.unmatched, "date '' not recognised"}}));
    }
}

}  // namespace
}  // namespace kz
