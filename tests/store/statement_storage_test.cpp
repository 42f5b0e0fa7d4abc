/*
 * Saves statements into a database opened for the test and reads the tables back with plain SQL,
 * so what is checked is the stored form and not what another function makes of it. A statement is
 * known by its file hash: saving the same hash again replaces its fields, rows and refused rows
 * together, and a save that fails must leave the earlier ones as they were. Looking up the plugin
 * and changing the path go by the same hash. The query helpers return values as text, with an SQL
 * null as "NULL", which keeps it apart from an empty text.
 */
#include "store/statement_storage.h"

#include <gtest/gtest.h>

#include "store/row_identity.h"
#include "store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;

class StatementStorage : public StoreTest {};

// Debit and credit are derived from the sign of the amount: -12.5 is stored as debit 12.5 with no
// credit, and 0 counts as credit 0 with no debit. The identity of a row comes from the file hash
// and its sequence number.
TEST_F(StatementStorage, StoresFieldsAndRowsWithIdentities) {
    auto connection = open();
    StatementContent content;
    content.fields = {{"account", "NL01"}, {"period", "March"}};
    StatementRow first = row(1, 2024, 3, 5, -12.5);
    first.page = 2;
    first.description = "Café";
    content.rows = {first, row(2, 2024, 3, 31, 0, RowType::Balance)};
    content.rows[1].balance = 812.25;
    auto saved = save_statement(connection, "h1", "/s/Bank/2024-03/march.pdf", "bank-parser.yaml", content);
    // The value returned is the number of rows saved, and the balance row counts as one.
    ASSERT_EQ(saved.value(), 2u);

    EXPECT_EQ(rows_of(connection, "SELECT file_hash, file_path, file_name, plugin FROM statements"),
              (std::vector<std::vector<std::string>>{
                  {"h1", "/s/Bank/2024-03/march.pdf", "march.pdf", "bank-parser.yaml"}}));
    EXPECT_EQ(rows_of(connection, "SELECT name, value FROM statement_fields ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"account", "NL01"}, {"period", "March"}}));
    EXPECT_EQ(rows_of(connection,
                      "SELECT seq, date, description, debit, credit, amount, balance, page, uuid, "
                      "row_type, kind FROM transactions ORDER BY seq"),
              (std::vector<std::vector<std::string>>{
                  {"1", "2024-03-05", "Café", "12.5", "NULL", "-12.5", "NULL", "2",
                   transaction_uuid("h1", 1), "transaction", "NULL"},
                  {"2", "2024-03-31", "row 2", "NULL", "0", "0", "812.25", "NULL",
                   transaction_uuid("h1", 2), "balance", "NULL"}}));
    EXPECT_EQ(single(connection, "SELECT length(parsed_at) FROM statements"), "19");
}

// The second save has another path, plugin and field and one row fewer, so anything left of the
// first would show. Row 1 changes its amount from 1 to 5 and keeps its identity, because hash and
// sequence number are the same.
TEST_F(StatementStorage, SavingAgainReplacesTheEarlierStorage) {
    auto connection = open();
    save(connection, "h1", "/old/a.pdf", {{{"a", "1"}}, {row(1, 2024, 1, 1, 1), row(2, 2024, 1, 2, 2)}});
    save(connection, "h1", "/new/b.pdf", {{{"b", "2"}}, {row(1, 2024, 1, 1, 5)}}, "other-parser.yaml");
    EXPECT_EQ(rows_of(connection, "SELECT file_path, file_name, plugin FROM statements"),
              (std::vector<std::vector<std::string>>{{"/new/b.pdf", "b.pdf", "other-parser.yaml"}}));
    EXPECT_EQ(column_of(connection, "SELECT name FROM statement_fields"), std::vector<std::string>{"b"});
    EXPECT_EQ(rows_of(connection, "SELECT seq, amount, uuid FROM transactions"),
              (std::vector<std::vector<std::string>>{{"1", "5", transaction_uuid("h1", 1)}}));
}

// The rows the parser refused stay with their statement: replaced with it
// when it is read again, gone with it when it is removed.
TEST_F(StatementStorage, RefusedRowsFollowTheirStatement) {
    auto connection = open();
    StatementContent content{{}, {row(1, 2024, 1, 1, 1)}};
    // Refused rows carry no number of their own; they are numbered from 1 in the order given. A
    // row without a page is stored with a null page.
    content.refused = {{std::nullopt, "2024-01-02 | Car | -12 | 500.00", "line 3 has 4 values but the header has 3 columns"},
                       {3, "02/01/2024 CARD", "no amount found"}};
    save(connection, "h1", "/a.csv", content);
    EXPECT_EQ(rows_of(connection, "SELECT seq, page, text, reason FROM refused_rows ORDER BY seq"),
              (std::vector<std::vector<std::string>>{
                  {"1", "NULL", "2024-01-02 | Car | -12 | 500.00", "line 3 has 4 values but the header has 3 columns"},
                  {"2", "3", "02/01/2024 CARD", "no amount found"}}));
    // Saves the statement once more with one refused row instead of two, so row 2 has to go and
    // row 1 is not doubled.
    content.refused.pop_back();
    save(connection, "h1", "/a.csv", content);
    EXPECT_EQ(column_of(connection, "SELECT seq FROM refused_rows"), std::vector<std::string>{"1"});
    // A second statement with the same refused row, so that the delete below has a neighbour whose
    // row must stay.
    save(connection, "h2", "/b.csv", content);
    ASSERT_TRUE(connection.execute_batch("DELETE FROM statements WHERE file_hash = 'h1'"));
    EXPECT_EQ(column_of(connection, "SELECT s.file_hash FROM refused_rows r JOIN statements s ON s.id = r.statement_id"),
              std::vector<std::string>{"h2"});
}

// A statement with nothing in it is not an error: zero rows are reported and the statement itself
// is still recorded.
TEST_F(StatementStorage, EmptyStatementStoresOnlyItsRow) {
    auto connection = open();
    EXPECT_EQ(save_statement(connection, "h", "/x.pdf", "p-parser.yaml", {}).value(), 0u);
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM statements"), "1");
}

// A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL. The
// plugin must come back as an empty text all the same, as must the empty description and field
// value.
TEST_F(StatementStorage, EmptyViewsAreStoredAsEmptyTexts) {
    auto connection = open();
    StatementContent content{{{"note", std::string()}}, {row(1, 2024, 1, 1, 1)}};
    content.rows[0].description.clear();
    ASSERT_TRUE(save_statement(connection, "h", "/x.pdf", std::string_view(), content).has_value());
    // One statement, one row and one field, so the joins give a single line with the three texts
    // side by side.
    EXPECT_EQ(rows_of(connection, "SELECT s.plugin, t.description, f.value FROM statements s "
                                  "JOIN transactions t ON t.statement_id = s.id "
                                  "JOIN statement_fields f ON f.statement_id = s.id"),
              (std::vector<std::vector<std::string>>{{"", "", ""}}));
}

TEST_F(StatementStorage, FailedSaveLeavesTheEarlierStorage) {
    auto connection = open();
    save(connection, "h1", "/a.pdf", {{}, {row(1, 2024, 1, 1, 1)}});
    const auto before = rows_of(connection, "SELECT * FROM transactions");
    // Both contents break a uniqueness rule within one statement, one by using sequence number 7
    // twice, the other by naming field "a" twice.
    const StatementContent duplicate_seq{{}, {row(7, 2024, 2, 1, 1), row(7, 2024, 2, 2, 2)}};
    const StatementContent duplicate_field{{{"a", "1"}, {"a", "2"}}, {}};
    for (const auto& content : {duplicate_seq, duplicate_field}) {
        // Uses the hash that is already stored, so the save has something to replace when it
        // fails. The new path "/b.pdf" must not be found afterwards.
        auto saved = save_statement(connection, "h1", "/b.pdf", "p-parser.yaml", content);
        ASSERT_FALSE(saved.has_value());
        EXPECT_NE(saved.error().text().find("UNIQUE constraint failed"), std::string::npos);
        // A failed save has to end its transaction too; left open, it would take in whatever the
        // connection runs next.
        EXPECT_FALSE(connection.in_transaction());
        EXPECT_EQ(single(connection, "SELECT file_path FROM statements"), "/a.pdf");
        EXPECT_EQ(rows_of(connection, "SELECT * FROM transactions"), before);
    }
}

TEST_F(StatementStorage, PluginLookupAndPathUpdate) {
    auto connection = open();
    save(connection, "h1", "/a/b.pdf", {});
    EXPECT_EQ(plugin_of_statement(connection, "h1").value(), "bank-parser.yaml");
    // An unknown hash is an answer and not a failure: the call succeeds and holds no plugin.
    EXPECT_EQ(plugin_of_statement(connection, "nope").value(), std::nullopt);

    // The path is stored as given and the name worked out from it. This is not what the standard
    // library's filename() gives: for "/a/.." that would be ".." and not empty, and for
    // "/a/d.pdf/" empty and not "d.pdf".
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/moved/c.pdf", "c.pdf"}, {"/", ""}, {"/a/..", ""}, {"/a/d.pdf/", "d.pdf"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(update_statement_path(connection, "h1", c.path).has_value());
        EXPECT_EQ(rows_of(connection, "SELECT file_path, file_name FROM statements"),
                  (std::vector<std::vector<std::string>>{{c.path, c.name}}));
    }
    // Changing the path of a hash that is not stored succeeds as well, so callers cannot tell from
    // the result whether a statement was there.
    EXPECT_TRUE(update_statement_path(connection, "nope", "/z.pdf").has_value());
}

// The byte FF cannot occur in UTF-8. It is stored as the replacement character U+FFFD, the three
// bytes EF BF BD, so the save succeeds and the column holds valid text, though the name no longer
// matches the file's byte for byte.
TEST_F(StatementStorage, PathsThatAreNotUtf8AreStoredWithReplacement) {
    auto connection = open();
    save(connection, "h1", fs::path("/s/bad\xff.pdf"), {});
    EXPECT_EQ(single(connection, "SELECT file_name FROM statements"), "bad\xEF\xBF\xBD.pdf");
}

}  // namespace
}  // namespace kz
