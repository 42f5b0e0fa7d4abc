/*
 * Checks the CSV export of stored transactions from end to end: rows are saved through the shared
 * store fixture, exported to a file under the test's folder, and the file is read back and
 * compared as exact text. The cases cover an empty database, ordering and formatting of mixed
 * rows, and a target folder that does not exist. Field quoting is also tested on its own, without
 * a database.
 */
#include "store/transactions_csv.h"

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace kz {
namespace {

using testing_support::StoreTest;

// Binary mode keeps line ends as written; a file that cannot be opened reads as an empty string.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* kHeader =
    "date,row_type,description,debit,credit,amount,balance,kind,type,category,subcategory,statement,page,plugin,rule\n";

class TransactionsCsv : public StoreTest {};

TEST_F(TransactionsCsv, EmptyDatabaseWritesTheHeaderOnly) {
    auto connection = open();
    const auto out = root_ / "out.csv";
    auto written = export_transactions_csv(connection, out);
    ASSERT_TRUE(written.has_value()) << written.error();
    // The count covers data rows, not the header.
    EXPECT_EQ(*written, 0u);
    EXPECT_EQ(read_text(out), kHeader);
}

TEST_F(TransactionsCsv, RowsInDateOrderWithTheirFields) {
    auto connection = open();
    StatementContent content;
    // The rows are saved with March 5 first and January 2 last, so saved order and date order
    // differ and the export has to sort.
    auto credit = testing_support::row(0, 2026, 3, 5, 100);
    credit.description = "Salary, March \"final\"";
    credit.page = 2;
    auto balance = testing_support::row(1, 2026, 3, 31, 0, RowType::Balance);
    // row() gave this one a credit of 0 because its amount is not negative; without the resets the
    // credit column would show a number instead of staying empty.
    balance.debit.reset();
    balance.credit.reset();
    balance.balance = -12.5;
    // The double nearest to 7.005 lies just below it, so two decimals give 7.00 for the debit and
    // -7.00 for the amount.
    auto older = testing_support::row(2, 2026, 1, 2, -7.005);
    content.rows = {credit, balance, older};
    testing_support::save(connection, "abc", root_ / "Statements/Bank/2026-03/march.pdf", content);
    // Fills the classification columns of the salary row alone, so the other two show them empty.
    ASSERT_TRUE(connection.execute_batch("UPDATE transactions SET kind = 'income', type = 'active', category = 'Salary', "
                                         "rule = 'Salary rule' WHERE seq = 0")
                    .has_value());

    const auto out = root_ / "out.csv";
    auto written = export_transactions_csv(connection, out);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, 3u);
    const std::string text = read_text(out);
    const auto lines = [&] {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }();
    ASSERT_EQ(lines.size(), 4u);
    // The statement column carries just the file name, march.pdf, without its folders.
    EXPECT_EQ(lines[1], "2026-01-02,transaction,row 2,7.00,,-7.00,,,,,,march.pdf,,bank-parser.yaml,") << text;
    EXPECT_EQ(lines[2],
              "2026-03-05,transaction,\"Salary, March \"\"final\"\"\",,100.00,100.00,,income,active,Salary,,march.pdf,2,"
              "bank-parser.yaml,Salary rule");
    EXPECT_EQ(lines[3], "2026-03-31,balance,row 1,,,0.00,-12.50,,,,,march.pdf,,bank-parser.yaml,");
}

TEST_F(TransactionsCsv, AMissingFolderFailsAndWritesNothing) {
    auto connection = open();
    auto written = export_transactions_csv(connection, root_ / "no/such/out.csv");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "I/O error: " + (root_ / "no/such/out.csv").string() + ": " + std::strerror(ENOENT));
    // The export must not create missing parent folders on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(root_ / "no"));
}

// A comma, a quote or a line break puts the field in quotes, with inner quotes doubled; an empty
// field stays bare.
TEST(CsvField, Quoting) {
    EXPECT_EQ(csv_field("plain"), "plain");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_field("say \"x\""), "\"say \"\"x\"\"\"");
    EXPECT_EQ(csv_field("line\nbreak"), "\"line\nbreak\"");
    EXPECT_EQ(csv_field(""), "");
}

}  // namespace
}  // namespace kz
