/*
 * Opens databases in older shapes and checks what the open makes of them: columns, indexes,
 * carried rows and backups. The older shape is a fixture file copied to the test's database path,
 * or a current store with one table dropped. Either way the change happens inside the open, so the
 * assertions after it look at a finished migration. The last test opens no database and hands
 * column lists straight to the name checks.
 */
#include "store/migrations.h"

#include <gtest/gtest.h>

#include "store/backups.h"
#include "store/row_identity.h"
#include "store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;

class Migrations : public StoreTest {
protected:
    // Call this before anything else creates the database: copy_file throws when the target
    // already exists, so a second call in one test fails.
    Connection open_fixture(const std::string& name) {
        fs::create_directories(db_path_.parent_path());
        fs::copy_file(fs::path(KZ_FIXTURES) / "store" / name, db_path_);
        return open();
    }
};

TEST_F(Migrations, AddsIdentityAndClassificationColumnsAndFillsIdentities) {
    auto connection = open_fixture("pre_identity.sqlite");
    EXPECT_EQ(column_of(connection, "SELECT name FROM pragma_table_info('transactions')"),
              (std::vector<std::string>{"id", "statement_id", "seq", "date", "description", "debit",
                                        "credit", "amount", "balance", "page", "category",
                                        "subcategory", "rule", "uuid", "kind", "type", "row_type"}));
    // The expected identities are computed from file hash and seq, so the filled ones must agree
    // with transaction_uuid. Two rows share seq 1 and differ only in their hash.
    EXPECT_EQ(rows_of(connection,
                      "SELECT s.file_hash, t.seq, t.uuid, t.row_type, t.category FROM transactions t "
                      "JOIN statements s ON s.id = t.statement_id ORDER BY t.id"),
              (std::vector<std::vector<std::string>>{
                  {"aaaa", "1", transaction_uuid("aaaa", 1), "transaction", "Food"},
                  {"aaaa", "2", transaction_uuid("aaaa", 2), "transaction", "NULL"},
                  {"bbbb", "1", transaction_uuid("bbbb", 1), "transaction", "NULL"}}));
    EXPECT_EQ(single(connection,
                     "SELECT COUNT(*) FROM sqlite_master WHERE name = 'transactions_uuid'"),
              "1");
    // This migration leaves no backup behind, unlike the income reset below, which discards rows.
    EXPECT_TRUE(list_database_backups(db_path_).empty());
}

// A file of the versions that kept no rows the parser refused is otherwise
// current: it gets the table on its next open, its statements as they were.
TEST_F(Migrations, AFileWithoutRefusedRowsGetsTheTable) {
    {
        // The block closes this connection before the next open, which is then the one that meets
        // a file without the table.
        auto connection = open();
        save(connection, "h1", "/a.csv", {{}, {row(1, 2024, 1, 1, 1)}});
        ASSERT_TRUE(connection.execute_batch("DROP TABLE refused_rows"));
    }
    auto connection = open();
    EXPECT_EQ(column_of(connection, "SELECT name FROM pragma_table_info('refused_rows')"),
              (std::vector<std::string>{"statement_id", "seq", "page", "text", "reason"}));
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM transactions"), "1");
    EXPECT_TRUE(schema_is_current(connection));
}

TEST_F(Migrations, NetworthGoalIdsBecomeGoalNames) {
    auto connection = open_fixture("goal_id_networth.sqlite");
    // Rows that end with no goal name, n2 and n3, stay in the table with their amounts.
    EXPECT_EQ(rows_of(connection,
                      "SELECT id, goal, goalSetByHand, isEmergencyFund, amount, account "
                      "FROM networth ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"n1", "House", "1", "1", "1200.5", "NULL"},
                                                     {"n2", "NULL", "0", "0", "300", "NULL"},
                                                     {"n3", "NULL", "0", "0", "5000", "NULL"}}));
    const auto columns = table_columns(connection, "networth").value();
    EXPECT_FALSE(has_goal_id_column(columns));
    EXPECT_TRUE(has_account_column(columns));
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'networth_month'"),
              "1");
}

TEST_F(Migrations, UncheckedIncomeIsResetAfterABackup) {
    auto connection = open_fixture("unchecked_income.sqlite");
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM income"), "0");
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM expenses"), "0");
    // The conditions are joined by OR, so a single field left set in any row would make the count
    // nonzero.
    EXPECT_EQ(single(connection,
                     "SELECT COUNT(*) FROM transactions WHERE kind IS NOT NULL OR type IS NOT NULL "
                     "OR category IS NOT NULL OR subcategory IS NOT NULL OR rule IS NOT NULL"),
              "0");
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM networth"), "1");
    // SQLite keeps the text of CREATE TABLE, and this searches it literally: even a change of
    // spacing in the constraint fails here.
    EXPECT_NE(table_sql(connection, "income").value()->find("CHECK (type IN ('active', 'passive'))"),
              std::string::npos);

    // The backup holds what the reset threw away.
    const auto backups = list_database_backups(db_path_);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].reason, kMigrationBackupReason);
    auto copy = Connection::open_read_only(backups[0].path).value();
    // One income row here against none in the live file shows that the copy was taken before the
    // reset.
    EXPECT_EQ(single(copy, "SELECT COUNT(*) FROM income"), "1");
    EXPECT_EQ(single(copy, "SELECT kind FROM transactions WHERE seq = 1"), "income");

    // Once migrated, later opens take no further backup.
    auto again = open();
    EXPECT_EQ(list_database_backups(db_path_).size(), 1u);
}

TEST_F(Migrations, ColumnNamesCompareExactly) {
    // Near misses must not count: "goalid" differs in case, "goalId " by a trailing space, and
    // "accounts" merely begins with the name. An empty list answers false to both.
    const struct {
        std::vector<std::string> columns;
        bool goal_id, account;
    } cases[] = {
        {{"id", "goalId"}, true, false},
        {{"goalid", "Account"}, false, false},
        {{"GOALID", "account"}, false, true},
        {{"goalId ", "accounts"}, false, false},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_goal_id_column(c.columns), c.goal_id);
        EXPECT_EQ(has_account_column(c.columns), c.account);
    }
}

}  // namespace
}  // namespace kz
