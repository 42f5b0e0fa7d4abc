/*
 * Runs the parser engine on small statements and checks what it gives back: named fields, stored
 * rows, lines not read, refused rows, the skipped count and warnings. A test loads a plugin from
 * its text, builds a document of pages or table cells, runs the plugin on it and often compares
 * each row as one line of text, so that a difference shows the whole row. Tests of CSV quoting and
 * row width start from raw bytes instead and go through the file reader first, because the
 * splitting into cells is part of what they check. With the balance rule each sign depends on the
 * row before, so there the order of the input lines matters.
 */
#include "reading/parser_engine.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../process_locale.h"
#include "csv_writer_shapes.h"
#include "plugin_test_support.h"
#include "app/date_text.h"

namespace kz {
namespace {

using testing::loaded_plugin;

// Rows count their pages from 1, so the first string here is page 1.
StatementDocument pdf_document(std::vector<std::string> pages) {
    StatementDocument d;
    d.pages = std::move(pages);
    d.fileType = FileType::Pdf;
    return d;
}

// The cells are given already split, so a test that uses this helper says nothing about quotes or
// separators in the bytes.
StatementDocument csv_document(const std::vector<std::vector<std::string>>& rows) {
    return table_document(table_of(rows), FileType::Csv);
}

// One line per row: "seq type date description amount debit credit balance page".
std::vector<std::string> rows_of(const ParseOutput& out) {
    // Takes std::optional so that a row's own optional amounts convert to it. A missing value
    // prints as "-" and can't be mistaken for 0.
    auto number = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
    std::vector<std::string> lines;
    for (const auto& r : out.rows) {
        // Numbers print in their shortest form, so 200.00 in a statement shows as 200 and
        // -2,000.00 as -2000.
        lines.push_back(fmt::format("{} {} {} {} {} {} {} {} {}", r.seq, r.rowType == RowType::Balance ? "B" : "T",
                                    date_text(r.date), r.description, r.amount, number(r.debit), number(r.credit),
                                    number(r.balance), r.page ? std::to_string(*r.page) : "-"));
    }
    return lines;
}

// The balance at the end is optional and the description is lazy, so of two closing numbers the
// first is the amount: "IN 200.00 1,200.00" gives amount 200.00 and balance 1,200.00. A single
// closing number is the amount, and the balance stays empty.
const std::string kPdfSection =
    "pdf:\n  start: '^\\d\\d/\\d\\d/\\d{4}'\n"
    "  pattern: '^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,.]+)(?: (?P<balance>[\\d,.]+))?$'\n";

TEST(ParserEngine, FieldValues) {
    const auto p = loaded_plugin(
        "name: t\nfileTypes: [pdf]\n" + kPdfSection +
        "fields:\n  b_group: 'Account(?: no (\\d+))?'\n  a_plain: 'Period \\S+'\n  Cap: 'Name:(\\s*)'\n"
        "  z_missing: 'IBAN'\n  m_collapsed: 'Branch:\\s+(\\S+\\s+\\S+)'\n");
    const auto out = run_parser_plugin(p, pdf_document({"Name:   \nAccount here\nPeriod 2026-06\n", "Branch:  Main\t Road"}));
    using F = std::vector<std::pair<std::string, std::string>>;
    // Fields come out in byte order, capitals first, not in the order of the plugin text. A
    // pattern without a group, or whose group took no part as in b_group, gives the whole match.
    // The group of Cap holds only blanks, which fold to an empty value, and that still counts as
    // found.
    EXPECT_EQ(out.fields, (F{{"Cap", ""}, {"a_plain", "Period 2026-06"}, {"b_group", "Account"}, {"m_collapsed", "Main Road"}}));
    EXPECT_EQ(out.warnings, std::vector<std::string>{"field 'z_missing' not found"});
}

TEST(ParserEngine, MissingSectionReturnsAtOnce) {
    const auto p = loaded_plugin("name: t\nfileTypes: [pdf]\n" + kPdfSection +
                                 "fields: {acc: 'Acc (\\d+)'}\nbalances:\n  pattern: '(?P<description>x)(?P<balance>1)'\n");
    // The fields are read even though the plugin has no rules for this kind of file. The line x1
    // fits the balances pattern, so the empty lists below show that the engine stops before the
    // balance rows.
    const auto out = run_parser_plugin(p, csv_document({{"Acc 12"}, {"x1"}}));
    EXPECT_EQ(out.fields, (std::vector<std::pair<std::string, std::string>>{{"acc", "12"}}));
    EXPECT_EQ(out.warnings, std::vector<std::string>{"this plugin has no table rules"});
    EXPECT_TRUE(out.rows.empty());
    EXPECT_TRUE(out.unmatched.empty());
    EXPECT_EQ(out.skipped, 0u);

    const auto t = loaded_plugin("name: t\nfileTypes: [csv]\ntable:\n  columns: {date: D, description: E, amount: A}\n");
    EXPECT_EQ(run_parser_plugin(t, pdf_document({"01/01/2026 x 1"})).warnings,
              std::vector<std::string>{"this plugin has no pdf rules"});
}

TEST(ParserEngine, TransactionsInOrderWithRefusals) {
    const auto p = loaded_plugin("name: t\nfileTypes: [pdf]\nsign: signed\ndateFormats: ['%d/%m/%Y']\nskip: ['^OPENING', 'FEE$']\n" +
                                 kPdfSection);
    const auto out = run_parser_plugin(p, pdf_document({
                                              "01/06/2026 SHOP 12.50\n"
                                              "31/06/2026 OPENING BAL 0\n"  // date not read, though skip matches
                                              "02/06/2026 CARD FEE 1.00\n"
                                              "03/06/2026 ZERO 0.00\n"
                                              "04/06/2026 NO AMOUNT\n",
                                              "05/06/2026  SALARY\u00A0 JUNE   -2,000.00\n",
                                          }));
    // Under the signed rule the sign of the amount decides: 12.50 is a credit and -2,000.00 a
    // debit of 2000. A zero has neither but is still stored. The numbering counts stored rows
    // only, so skipped and refused records leave no gap.
    EXPECT_EQ(rows_of(out), (std::vector<std::string>{"1 T 2026-06-01 SHOP 12.5 - 12.5 - 1",
                                                      "2 T 2026-06-03 ZERO 0 - - - 1",
                                                      "3 T 2026-06-05 SALARY JUNE -2000 2000 - - 2"}));
    EXPECT_EQ(out.skipped, 1u);
    // The failed match is listed ahead of the failed date although it stands lower on the page, so
    // this list can't be taken to follow the order of the document.
    EXPECT_EQ(out.unmatched, (std::vector<UnmatchedLine>{
                                 {1, "04/06/2026 NO AMOUNT", "pdf.pattern didn't match"},
                                 {1, "31/06/2026 OPENING BAL 0", "date '31/06/2026' not recognised"},
                             }));
    EXPECT_TRUE(out.warnings.empty());
}

// A comma in an unquoted amount or description moves every later cell a
// column on, and the cell at the amount's position was stored as a wrong
// amount: such a row is listed as not read, with its line and both counts.
// The same in every locale: nothing of the reading or the counts may follow
// the user's number or case rules.
class CsvRowsWiderThanTheHeader : public testing::InUserLocale {};
// A TEST_P body runs only for the parameters its suite is instantiated with, so the suite needs
// this line as well as the class.
KZ_IN_EVERY_USER_LOCALE(CsvRowsWiderThanTheHeader);

TEST_P(CsvRowsWiderThanTheHeader, AreListedAsNotRead) {
    const auto p = loaded_plugin(
        "name: t\nfileTypes: [csv, excel]\nsign: signed\ndateFormats: ['%Y-%m-%d']\nskip: ['^Opening']\n"
        "table:\n  columns: {date: Date, description: Description, amount: Amount}\n");
    const std::string csv =
        "Account,12,EUR,x\n"                             // 1: above the header, never read
        "Date, Description, Amount,\n"                   // 2: the header, a trailing empty cell
        "2026-03-01,Car,-12,500.00\n"                    // 3: wider
        "2026-03-02,\"Note\nover two lines\",-1.00\n"   // 4-5
        "2026-03-03,Fee,-2.00,\n"                        // 6: an empty cell more is no value
        "2026-03-04,Opening,1,000.00\n"                  // 7: skip patterns still drop it
        "Total,all,,1,234.00\n"                          // 8: no date, as before
        "2026-03-05, \"Refund 5, 10\", 3.00\n"           // 9: quoted after a blank
        "2026-03-06,Shop,5,00\n";                        // 10: wider
    // The bytes go through the real reader so that the blanks after commas, the quoted line break
    // and the empty cells at line ends are handled as in a user's file. The header's empty last
    // cell is not counted as a column, hence the 3 in the reasons below.
    const auto document = read_statement_file("s.csv", csv, std::nullopt, std::nullopt);
    ASSERT_TRUE(document) << document.error();
    const auto out = run_parser_plugin(p, *document);
    EXPECT_EQ(rows_of(out), (std::vector<std::string>{"1 T 2026-03-02 Note over two lines -1 1 - - -",
                                                      "2 T 2026-03-03 Fee -2 2 - - -",
                                                      "3 T 2026-03-05 Refund 5, 10 3 - 3 - -"}));
    // The order of the checks shows here: date first, then skip patterns, then width. The Total
    // line is too wide as well but is listed for its date, and the wide Opening row is only
    // counted as skipped.
    EXPECT_EQ(out.unmatched, (std::vector<UnmatchedLine>{
                                 {std::nullopt, "2026-03-01 | Car | -12 | 500.00",
                                  "line 3 has 4 values but the header has 3 columns"},
                                 {std::nullopt, "Total | all |  | 1 | 234.00", "date 'Total' not recognised"},
                                 {std::nullopt, "2026-03-06 | Shop | 5 | 00",
                                  "line 10 has 4 values but the header has 3 columns"},
                             }));
    // Entries 0 and 2 are the wide rows, whose dates were read; entry 1 is the Total line, which
    // has no date and is left out.
    EXPECT_EQ(out.refused, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(out.skipped, 1u);
    EXPECT_TRUE(out.warnings.empty());

    // A sheet's cells are never split at a comma: its rows read as they are.
    const auto sheet = run_parser_plugin(p, table_document(table_of({{"Date", "Description", "Amount"},
                                                                      {"2026-03-01", "Car", "-12", "note"}}),
                                                            FileType::Excel));
    EXPECT_EQ(rows_of(sheet), std::vector<std::string>{"1 T 2026-03-01 Car -12 12 - - -"});
}

// Each writer's bytes through the CSV reader and the engine: a row is judged
// by all its places, empty ones too, against the file's other rows, and a
// quote after blanks opens a quoted field only when its closing quote ends
// the field. No row is stored with a wrong amount or sign, every row not
// read is listed with its line, and no quote takes the rows after it.
class CsvWriterShapes : public testing::InUserLocale {};

TEST_P(CsvWriterShapes, StoredOrRefusedWithTheirLines) {
    for (const auto& shape : testing::csv_writer_shapes()) {
        const auto p = loaded_plugin(testing::csv_shape_plugin(shape));
        const auto document = read_statement_file("s.csv", shape.bytes, std::nullopt, std::nullopt);
        // A shape that can't be read ends the whole test for this locale, so the shapes after it
        // are not tried.
        ASSERT_TRUE(document) << shape.writer << ": " << document.error();
        const auto out = run_parser_plugin(p, *document);
        std::vector<std::string> stored, not_read;
        // fmt ignores the locale unless the format asks for it, so the decimal point stays a point
        // in each locale the test runs in.
        for (const auto& r : out.rows) stored.push_back(fmt::format("{}|{}|{:.2f}", date_text(r.date), r.description, r.amount));
        for (const auto& u : out.unmatched) not_read.push_back(fmt::format("{} ({})", u.text, u.reason));
        EXPECT_EQ(stored, shape.stored) << shape.writer;
        EXPECT_EQ(not_read, shape.not_read) << shape.writer;
        // This equality needs a readable date in each row that a shape lists as not read. A shape
        // with a dateless line, such as a total, would add to unmatched but not to refused.
        EXPECT_EQ(out.refused.size(), shape.not_read.size()) << shape.writer;
        EXPECT_TRUE(out.warnings.empty()) << shape.writer;
    }
}

KZ_IN_EVERY_USER_LOCALE(CsvWriterShapes);

// Rows refused once their date was read are told apart from the lines that
// are no transaction, so that a stored statement keeps them.
TEST(ParserEngine, RefusedTransactionsAreMarked) {
    const auto p = loaded_plugin("name: t\nfileTypes: [csv]\nsign: balance\ndateFormats: ['%Y-%m-%d']\n"
                                 "table:\n  columns: {date: D, description: E, amount: A, balance: B}\n");
    // The first row has no balance before it, so its 5 is taken as money out.
    const auto out = run_parser_plugin(p, csv_document({{"D", "E", "A", "B"},
                                                        {"2026-01-01", "a", "5", "105"},
                                                        {"2026-01-02", "no amount", "", "900"},
                                                        {"2026-01-03", "wide", "1", "2", "3"},
                                                        {"x", "no date", "1", "1"},
                                                        {"2026-01-04", "b", "5", "110"}}));
    // Neither refused row's balance is taken: 105 + 5 explains the last row.
    EXPECT_EQ(rows_of(out), (std::vector<std::string>{"1 T 2026-01-01 a -5 5 - 105 -", "2 T 2026-01-04 b 5 - 5 110 -"}));
    ASSERT_EQ(out.unmatched.size(), 3u);
    EXPECT_EQ(out.unmatched[0].reason, "no amount found");
    EXPECT_EQ(out.unmatched[1].reason, "line 4 has 5 values but the header has 4 columns");
    // The third entry, with the date "x", is missing here because its date was never read.
    EXPECT_EQ(out.refused, (std::vector<std::size_t>{0, 1}));
}

TEST(ParserEngine, BalanceSignAcrossRows) {
    const std::string plugin = "name: t\nfileTypes: [pdf]\nskip: [SKIPPED]\n" + kPdfSection;
    // With an opening balance of 1,000.00 the first row rises by 200 and is money in, and the
    // second falls by 200 and is money out. ODD moves the balance from 1,000.00 to 900.00, which
    // is 100 and not its 200. Its balance is still passed on, so NEXT rises from 900.00 by 100 and
    // is money in.
    const std::string pages =
        "01/06/2026 IN 200.00 1,200.00\n"
        "02/06/2026 OUT 200.00 1,000.00\n"
        "03/06/2026 SKIPPED 1.00 5.00\n"  // its balance is not the next row's previous one
        "04/06/2026 ODD 200.00 900.00\n"
        "05/06/2026 NEXT 100.00 1,000.00\n";
    {
        const auto p = loaded_plugin(plugin + "openingBalance: 'Opening (\\S+)'\n");
        ASSERT_EQ(p.sign, Sign::Balance);
        // The opening line does not begin with a date, so it starts no record and serves only the
        // openingBalance pattern.
        const auto out = run_parser_plugin(p, pdf_document({"Opening 1,000.00\n" + pages}));
        EXPECT_EQ(rows_of(out), (std::vector<std::string>{"1 T 2026-06-01 IN 200 - 200 1200 1",
                                                          "2 T 2026-06-02 OUT -200 200 - 1000 1",
                                                          "3 T 2026-06-04 ODD -200 200 - 900 1",
                                                          "4 T 2026-06-05 NEXT 100 - 100 1000 1"}));
        EXPECT_EQ(out.warnings, std::vector<std::string>{
                                    "2026-06-04 ODD: balance doesn't explain the amount; treated as money out"});
    }
    {
        const auto p = loaded_plugin(plugin + "openingBalance: 'Opening (\\S+)'\n");
        const auto out = run_parser_plugin(p, pdf_document({pages}));
        // Guards the two indexes below; the count is not fixed because ODD adds a warning of its
        // own.
        ASSERT_GE(out.warnings.size(), 2u);
        EXPECT_EQ(out.warnings[0], "openingBalance not found; the first transaction's sign is a guess");
        EXPECT_EQ(out.warnings[1], "2026-06-01 IN: balance doesn't explain the amount; treated as money out");
    }
    {
        const auto out = run_parser_plugin(loaded_plugin(plugin), pdf_document({pages}));
        EXPECT_EQ(out.warnings.front(), "2026-06-01 IN: balance doesn't explain the amount; treated as money out")
            << "no opening-balance warning without the key";
        // A wrong guess on the first row does not spread. The second row is measured against the
        // balance printed on the first, 1,200.00, and not against the sign that was guessed for
        // it.
        EXPECT_EQ(rows_of(out)[1], "2 T 2026-06-02 OUT -200 200 - 1000 1");
    }
}

// Lines that do not begin with a digit close a transaction record.
const std::string kBalances =
    "name: t\nfileTypes: [pdf]\nsign: signed\n" + kPdfSection + "  end: ['^[^0-9]']\n" +
    "fields: {period: 'Period to (.+)$', nothing: 'NOTHING'}\n";

TEST(BalanceRows, LinesWithoutStart) {
    // The description and the balance may match nothing, and the balance may be a word, so "Loan :
    // x" and " : 5" get past the pattern and reach the engine's own check of both values.
    const auto p = loaded_plugin(kBalances +
                                 "balances:\n  pattern: '^(?P<description>[A-Za-z ]*?) *: (?P<balance>\\S*)(?: on (?P<date>.+))?$'\n"
                                 "  dateField: period\n");
    const auto out = run_parser_plugin(
        p, pdf_document({"01/06/2026 SHOP 1.00\nSavings  account : 1,000.00\nnot a balance line\n",
                         "Deposit : 50 on 2026-08-31\nLoan : x\n : 5\nCard : 7 on someday\nPeriod to 30 Jun, 2026"}));
    // The period field dates the rows that have no date of their own, even Savings, which stands a
    // page before it. Deposit keeps its own date, while "someday" can't be read and Card falls
    // back to the field. The transaction's date, 1 June, is not used as long as the field gives
    // one.
    EXPECT_EQ(rows_of(out), (std::vector<std::string>{
                                "1 T 2026-06-01 SHOP 1 - 1 - 1",
                                "2 B 2026-06-30 Savings account 0 - - 1000 1",
                                "3 B 2026-08-31 Deposit 0 - - 50 2",
                                "4 B 2026-06-30 Card 0 - - 7 2",
                            }));
    // Without a start pattern, a line that does not fit the balances pattern is passed over
    // without an entry, as "not a balance line" is. Only lines that fit it but lack a usable value
    // are listed.
    EXPECT_EQ(out.unmatched, (std::vector<UnmatchedLine>{
                                 {2, "Loan : x", "balance row needs a description and a balance"},
                                 {2, ": 5", "balance row needs a description and a balance"},
                             }));
}

TEST(BalanceRows, RecordsWithStartAndDates) {
    const auto p = loaded_plugin(kBalances + "dateFormats: ['%d/%m/%Y']\n"
                                 "balances:\n  start: '^ACCOUNT'\n  end: ['^END']\n  ignore: ['^Header']\n"
                                 "  pattern: '^ACCOUNT (?P<description>\\w+) (?P<balance>\\S+)(?: (?P<date>\\S+))?$'\n"
                                 "  dateField: nothing\n");
    // With a start pattern, balance lines are grouped as transactions are. The Savings record
    // stays open over the end of page 1, the Header line is ignored, "10.00" joins it and END
    // closes it, so it reads "ACCOUNT Savings 10.00" and keeps page 1.
    const auto out = run_parser_plugin(
        p, pdf_document({"01/06/2026 SHOP 1.00\n02/06/2026 PAY 2.00\nACCOUNT Savings\n", "Header\n  10.00\nEND\n"
                         "ACCOUNT Deposit 5 2026-08-31\nACCOUNT Broken\n"}));
    EXPECT_EQ(rows_of(out), (std::vector<std::string>{
                                "1 T 2026-06-01 SHOP 1 - 1 - 1",
                                "2 T 2026-06-02 PAY 2 - 2 - 1",
                                "3 B 2026-06-02 Savings 0 - - 10 1",  // a field not found: the last transaction's date
                                "4 B 2026-08-31 Deposit 0 - - 5 2",   // the built-in formats read it
                            }));
    // Once a start pattern has opened a record, failing the balances pattern is reported, unlike
    // for the single lines in the test above.
    EXPECT_EQ(out.unmatched, (std::vector<UnmatchedLine>{
                                 {2, "ACCOUNT Broken", "balances.pattern didn't match"},
                             }));
}

TEST(BalanceRows, NoDateAnywhere) {
    const auto p = loaded_plugin("name: t\nfileTypes: [csv]\ntable:\n  columns: {date: Date, description: Text, amount: Amount}\n"
                                 "balances:\n  pattern: '^(?P<description>Savings)\\t(?P<balance>\\S+)'\n");
    const auto out = run_parser_plugin(p, csv_document({{"Date", "Text", "Amount"}, {"Savings", "100"}}));
    EXPECT_TRUE(out.rows.empty());
    // One line gives two entries. As a table row its cells are joined with bars and its first cell
    // fails as a date; as a balance line its tab folds to a space. It fits the balances pattern,
    // but there is no date group, no dateField and no stored transaction to take a date from.
    EXPECT_EQ(out.unmatched, (std::vector<UnmatchedLine>{
                                 {std::nullopt, "Savings | 100", "date 'Savings' not recognised"},
                                 {std::nullopt, "Savings 100", "balance row has no date (add a date group or balances.dateField)"},
                             }));
    // The warning is also given when a line fitted the pattern but no balance row could be stored
    // from it.
    EXPECT_EQ(out.warnings, std::vector<std::string>{"balances: the pattern matched no lines"});
}

}  // namespace
}  // namespace kz
