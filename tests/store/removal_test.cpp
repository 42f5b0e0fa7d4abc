/*
 * Checks that stored statements can be listed and deleted, by id or by the month of their latest
 * row, and that their files go only when they lie inside a given statement folder. The database
 * tests open a connection, load the shared rows through fill, call the function under test and
 * query what is left. The two file tests skip the database and pass hand-built StoredStatement
 * values with a list of folders.
 */
#include "store/removal.h"

#include <gtest/gtest.h>

#include "store/queries.h"
#include "store/row_identity.h"
#include "store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;

class Removal : public StoreTest {
protected:
    // Three statements: February-March (month 2024-03), March-April (2024-04),
    // and one without rows; each row staged as income, expense or net worth.
    void fill(Connection& connection) {
        // The tests count on the save order: feb gets id 1, mar id 2 and empty id 3, and they pass
        // those numbers to delete_statements.
        save(connection, "feb", "/s/B/2024-03/feb.pdf",
             {{{"acct", "1"}}, {row(1, 2024, 2, 27, 100), row(2, 2024, 3, 2, -20)}});
        save(connection, "mar", "/s/B/2024-04/mar.pdf",
             {{{"acct", "2"}}, {row(1, 2024, 3, 30, -5), row(2, 2024, 4, 2, 0, RowType::Balance)}});
        save(connection, "empty", "/s/B/2024-04/empty.pdf", {{{"acct", "3"}}, {}});
        // Staged rows are tied to a transaction only by its uuid, built from the statement's file
        // hash and the row number, so these arguments must match the saves above.
        stage(connection, "income", transaction_uuid("feb", 1), "active", "2024-02");
        stage(connection, "expenses", transaction_uuid("feb", 2), "essential", "2024-03");
        stage(connection, "expenses", transaction_uuid("mar", 1), "essential", "2024-03");
        stage_networth(connection, transaction_uuid("feb", 2));
        stage_networth(connection, transaction_uuid("mar", 2));
    }
    void stage(Connection& connection, const char* table, const std::string& id, const char* type,
               const char* month) {
        // A bound parameter cannot stand for a table name in SQL, so the name is joined into the
        // text. With no column list, the six values must follow the table's column order.
        auto insert = connection.prepare(std::string("INSERT INTO ") + table +
                                         " VALUES (?1, ?2, 'c', 'd', 1, ?3)");
        ASSERT_TRUE(insert && insert->bind(1, std::string_view(id)) &&
                    insert->bind(2, std::string_view(type)) &&
                    insert->bind(3, std::string_view(month)) && insert->run());
    }
    void stage_networth(Connection& connection, const std::string& id) {
        auto insert = connection.prepare(
            "INSERT INTO networth (id, type, category, description, amount, monthYear) "
            "VALUES (?1, 'asset', 'c', 'd', 1, '2024-03')");
        ASSERT_TRUE(insert && insert->bind(1, std::string_view(id)) && insert->run());
    }
    std::vector<std::string> remaining(Connection& connection) {
        return column_of(connection, "SELECT file_hash FROM statements ORDER BY file_hash");
    }
};

TEST_F(Removal, ListsStatementsWithRowsNewestMonthFirst) {
    auto connection = open();
    fill(connection);
    // Its one row falls on 2024-04-01, so it shares month 2024-04 with mar.pdf and the test also
    // fixes the order within a month. With empty left out, three of the four statements are
    // listed.
    save(connection, "mar2", "/s/B/2024-04/a-mar.pdf", {{}, {row(1, 2024, 4, 1, 3)}});
    const auto listed = list_stored_statements(connection).value();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].file_name, "a-mar.pdf");
    // The last value is the row count: the Balance row of amount 0 counts too, giving 2.
    EXPECT_EQ(listed[1], (StoredStatement{2, "2024-04", "mar.pdf", "/s/B/2024-04/mar.pdf",
                                          "bank-parser.yaml", 2}));
    EXPECT_EQ(listed[2].month, "2024-03");
}

TEST_F(Removal, RemovingAStatementLeavesNoOrphans) {
    auto connection = open();
    fill(connection);
    // Id 1 is given twice and 99 matches nothing, yet the result must hold feb.pdf once and no
    // error.
    const std::vector<std::int64_t> ids{1, 1, 99};
    const auto removed = delete_statements(connection, ids).value();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].file_name, "feb.pdf");
    EXPECT_EQ(removed[0].rows, 2);
    EXPECT_EQ(remaining(connection), (std::vector<std::string>{"empty", "mar"}));
    for (const char* orphans : {
             "SELECT COUNT(*) FROM statement_fields WHERE statement_id NOT IN (SELECT id FROM statements)",
             "SELECT COUNT(*) FROM transactions WHERE statement_id NOT IN (SELECT id FROM statements)",
             "SELECT COUNT(*) FROM income WHERE id NOT IN (SELECT uuid FROM transactions)",
             "SELECT COUNT(*) FROM expenses WHERE id NOT IN (SELECT uuid FROM transactions)",
             "SELECT COUNT(*) FROM networth WHERE id NOT IN (SELECT uuid FROM transactions)",
         }) {
        EXPECT_EQ(single(connection, orphans), "0") << orphans;
    }
    // Zero orphans would also hold if everything had been deleted, so these counts prove that mar
    // kept its rows: net worth and expenses each go from 2 to 1.
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM networth"), "1");
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM expenses"), "1");
}

TEST_F(Removal, NothingMatchingChangesNothing) {
    auto connection = open();
    fill(connection);
    const std::vector<std::int64_t> none;
    const std::vector<std::int64_t> unknown{3, 42};  // 3 is the statement without rows
    EXPECT_TRUE(delete_statements(connection, none).value().empty());
    EXPECT_TRUE(delete_statements(connection, unknown).value().empty());
    EXPECT_EQ(remaining(connection), (std::vector<std::string>{"empty", "feb", "mar"}));
}

TEST_F(Removal, MonthIsTheMonthOfTheLatestRow) {
    auto connection = open();
    fill(connection);
    // mar also has a row on 2024-03-30, but its latest is 2024-04-02, so only feb, ending
    // 2024-03-02, belongs to March.
    const std::vector<std::string> march{"2024-03"};
    const auto removed = delete_statements_in_months(connection, march).value();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].file_name, "feb.pdf");
    // Months are compared exactly as given; trimmed or zero-padded, either text would name mar's
    // month and delete it.
    const std::vector<std::string> untrimmed{" 2024-04", "2024-4"};
    EXPECT_TRUE(delete_statements_in_months(connection, untrimmed).value().empty());
    EXPECT_EQ(remaining(connection), (std::vector<std::string>{"empty", "mar"}));
}

TEST_F(Removal, FailedRemovalRemovesNothing) {
    auto connection = open();
    fill(connection);
    // Another connection's write lock makes the removal give up; busy timeout
    // aside, nothing of it may stay.
    auto other = Connection::open(db_path_).value();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, before any write, and the zero timeout
    // below makes the blocked removal fail straight away instead of waiting.
    ASSERT_TRUE(other.execute_batch("BEGIN IMMEDIATE").has_value());
    ASSERT_TRUE(connection.set_busy_timeout(0).has_value());
    const std::vector<std::int64_t> ids{1, 2};
    auto removed = delete_statements(connection, ids);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().text(), "database is locked");
    EXPECT_FALSE(connection.in_transaction());
    ASSERT_TRUE(other.execute_batch("ROLLBACK").has_value());
    EXPECT_EQ(remaining(connection), (std::vector<std::string>{"empty", "feb", "mar"}));
}

TEST_F(Removal, StatementFilesAreDeletedOnlyInsideStatementFolders) {
    const fs::path folder = root_ / "Statements";
    const fs::path outside = root_ / "elsewhere";
    fs::create_directories(folder / "Bank" / "2024-03");
    fs::create_directories(outside);
    auto write = [](const fs::path& p) { std::ofstream(p) << "pdf"; };
    write(folder / "Bank" / "2024-03" / "inside.pdf");
    write(outside / "secret.pdf");
    fs::create_symlink(outside / "secret.pdf", folder / "Bank" / "link.pdf");
    // The path is kept as built, not normalised, so the entry with .. still begins with the
    // statement folder's text and only resolving it shows that it leads outside.
    const auto statement = [](const fs::path& p) {
        return StoredStatement{1, "2024-03", p.filename().string(), p.string(), "x", 1};
    };
    // Of the six, inside.pdf is deleted and secret.pdf is counted as kept under both of its paths;
    // the link, the missing file and the directory add to neither count.
    const std::vector<StoredStatement> removed{
        statement(folder / "Bank" / "2024-03" / "inside.pdf"),
        statement(outside / "secret.pdf"),
        statement(folder / "Bank" / "link.pdf"),
        statement(folder / ".." / "elsewhere" / "secret.pdf"),
        statement(folder / "Bank" / "gone.pdf"),
        statement(folder / "Bank"),
    };
    const std::vector<fs::path> folders{folder};
    // The file outside (named twice) is kept and counted, so the user hears of it.
    const DeletedFiles files = delete_statement_files(removed, folders);
    EXPECT_EQ(files.deleted, 1u);
    EXPECT_EQ(files.kept_outside, 2u);
    EXPECT_FALSE(fs::exists(folder / "Bank" / "2024-03" / "inside.pdf"));
    EXPECT_TRUE(fs::exists(outside / "secret.pdf"));
    EXPECT_TRUE(fs::is_symlink(folder / "Bank" / "link.pdf"));
    EXPECT_TRUE(fs::is_directory(folder / "Bank"));
    // With no folders nothing lies inside, so the file is kept; the first call leaves it in place,
    // which is why the second can count it.
    const std::vector<fs::path> no_folders;
    write(folder / "again.pdf");
    const std::vector<StoredStatement> again{statement(folder / "again.pdf")};
    EXPECT_EQ(delete_statement_files(again, no_folders).deleted, 0u);
    EXPECT_EQ(delete_statement_files(again, no_folders).kept_outside, 1u);
    EXPECT_TRUE(fs::exists(folder / "again.pdf"));
}

TEST_F(Removal, StatementFileReplacedByALinkKeepsWhatTheLinkLeadsTo) {
    // The link and its target both lie inside the folder: the removed
    // statement's file was swapped for a link to another statement's file.
    const fs::path folder = root_ / "Statements" / "Bank" / "2024-03";
    fs::create_directories(folder);
    std::ofstream(folder / "kept.pdf") << "pdf";
    fs::create_symlink(folder / "kept.pdf", folder / "removed.pdf");
    const std::vector<StoredStatement> removed{
        {1, "2024-03", "removed.pdf", (folder / "removed.pdf").string(), "x", 1}};
    const std::vector<fs::path> folders{root_ / "Statements"};
    EXPECT_EQ(delete_statement_files(removed, folders).deleted, 0u);
    // symlink_status does not follow links, so this shows that kept.pdf itself is still a regular
    // file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "kept.pdf")));
    EXPECT_TRUE(fs::is_symlink(folder / "removed.pdf"));
}

}  // namespace
}  // namespace kz
