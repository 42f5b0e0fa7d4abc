/*
 * Runs the store commands that take a database path, checking both what they return and what they
 * leave on disk. A test that needs stored data first opens the store, saves statements and lets
 * that connection go out of scope, then calls the command with the path alone. Files named by
 * those statements are placeholders, because the commands here work from the saved rows and the
 * paths. The last test needs no store and pins the exact text of the JSON writers.
 */
#include "store/commands.h"

#include <gtest/gtest.h>

#include "store/result_json.h"
#include "store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;

// Treats the database's own folder as the statements folder, so one check that this folder is
// missing shows that a command created neither a database nor anything beside it.
class StoreCommands : public StoreTest {
protected:
    fs::path statements() { return db_path_.parent_path(); }
    fs::path statement_file(const std::string& name) {
        const fs::path path = statements() / "Bank" / "2024-03" / name;
        fs::create_directories(path.parent_path());
        // The content is never parsed, the file only has to exist. The temporary stream closes at
        // the end of this statement, so the file is complete before its path is returned.
        std::ofstream(path) << "pdf";
        return path;
    }
};

TEST_F(StoreCommands, ReadsAnswerEmptyWithoutADatabase) {
    EXPECT_TRUE(stored_statements_for_store(db_path_).value().empty());
    EXPECT_TRUE(unclassified_months_for_store(db_path_).value().empty());
    EXPECT_TRUE(list_db_backups_for_store(db_path_).value().empty());
    // Opening a store for writing would create this folder, so a read has to answer empty without
    // opening one that way.
    EXPECT_FALSE(fs::exists(statements()));
}

TEST_F(StoreCommands, RemovalRefusals) {
    const std::vector<std::int64_t> no_ids;
    const std::vector<std::string> no_months;
    const std::vector<std::int64_t> ids{1};
    const std::vector<std::string> months{"2024-03"};
    const std::vector<fs::path> folders;
    // Neither a selection nor a database exists here, so this message also pins the order of the
    // checks: an empty selection is refused before the missing database is noticed.
    EXPECT_EQ(remove_statements_by_id(db_path_, no_ids, true, folders).error().text(), "Nothing to remove");
    EXPECT_EQ(remove_statements_of_months(db_path_, no_months, true, folders).error().text(),
              "Choose at least one month");
    EXPECT_EQ(remove_statements_by_id(db_path_, ids, false, folders).error().text(),
              "No parsed statements yet");
    EXPECT_EQ(remove_statements_of_months(db_path_, months, false, folders).error().text(),
              "No parsed statements yet");
    EXPECT_FALSE(fs::exists(statements()));
}

TEST_F(StoreCommands, RemoveStatementsDeletesTheirFilesAfterABackup) {
    const fs::path kept = statement_file("kept.pdf");
    const fs::path gone = statement_file("gone.pdf");
    const fs::path by_hand = statement_file("by-hand.pdf");
    {
        auto connection = open();
        // The new store numbers statements in order of saving, so "a" gets id 1, "b" id 2 and "c"
        // id 3; the ids chosen below depend on that order.
        save(connection, "a", gone, {{}, {row(1, 2024, 3, 1, 1), row(2, 2024, 3, 2, 2)}});
        save(connection, "b", by_hand, {{}, {row(1, 2024, 3, 3, 1)}});
        save(connection, "c", kept, {{}, {row(1, 2024, 3, 4, 1)}});
    }
    // Statement 2 stays in the store while its file is already gone, which must not make the
    // removal fail.
    fs::remove(by_hand);
    const std::vector<std::int64_t> ids{1, 2};
    const std::vector<fs::path> folders{statements()};
    const auto result = remove_statements_by_id(db_path_, ids, true, folders).value();
    EXPECT_EQ(result.statements.size(), 2u);
    // Two rows of "a" and one of "b" make 3, while only gone.pdf was still there to delete, so the
    // file count is 1.
    EXPECT_EQ(result.rows, 3u);
    EXPECT_EQ(result.files_deleted, 1u);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(kept));
    const auto backups = list_db_backups_for_store(db_path_).value();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].reason, "remove month");
    EXPECT_EQ(result.backup, backups[0].path);
    EXPECT_EQ(stored_statements_for_store(db_path_).value().size(), 1u);

    const std::vector<std::string> months{"2024-03"};
    // Only "c" is left in this month. With false its record is removed but its file stays on disk.
    const auto by_month = remove_statements_of_months(db_path_, months, false, folders).value();
    EXPECT_EQ(by_month.files_deleted, 0u);
    EXPECT_TRUE(fs::exists(kept));
    // Backups are listed newest first: index 0 held "remove month" after the removal by id and now
    // holds the one by month.
    EXPECT_EQ(list_db_backups_for_store(db_path_).value()[0].reason, "remove months");
}

// A file that was never read has no statement id: it is removed by its
// path, after the database's backup when there is one, and only inside the
// statements folders.
TEST_F(StoreCommands, RemoveStatementsTakesAFileThatWasNeverRead) {
    const std::vector<fs::path> folders{statements()};
    const std::vector<std::int64_t> no_ids;
    const fs::path first = statement_file("empty.csv");
    const std::vector<fs::path> only_first{first};
    const auto without_database = remove_statements_by_id(db_path_, no_ids, true, folders, only_first).value();
    EXPECT_EQ(without_database.files_deleted, 1u);
    EXPECT_EQ(without_database.backup, "");
    EXPECT_FALSE(fs::exists(first));

    { auto connection = open(); }
    const fs::path second = statement_file("skipped.xlsx");
    const fs::path outside = root_ / "elsewhere.csv";
    std::ofstream(outside) << "csv";
    const std::vector<fs::path> files{second, outside};
    // With false even files named by path are left alone, so both are still there for the next
    // call.
    const auto kept = remove_statements_by_id(db_path_, no_ids, false, folders, files).value();
    EXPECT_EQ(kept.files_deleted, 0u);
    EXPECT_TRUE(fs::exists(second));
    const auto removed = remove_statements_by_id(db_path_, no_ids, true, folders, files).value();
    // Of the two paths only the one under the statements folder is deleted; the other is counted
    // as kept outside and does not fail the call.
    EXPECT_EQ(removed.files_deleted, 1u);
    EXPECT_EQ(removed.files_kept_outside, 1u);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(outside));
    const auto backups = list_db_backups_for_store(db_path_).value();
    // The number of backups is left open because the call with false ran on this database too;
    // only the newest must match the result.
    ASSERT_FALSE(backups.empty());
    EXPECT_EQ(removed.backup, backups[0].path);
}

TEST_F(StoreCommands, RemoveWithIdsMatchingNothingStillTakesItsBackup) {
    { auto connection = open(); }
    // No statement has id 77 in a new store. That is a success with zero counts, unlike an empty
    // list of ids, which is refused.
    const std::vector<std::int64_t> ids{77};
    const auto result = remove_statements_by_id(db_path_, ids, true, {}).value();
    EXPECT_EQ(write_remove_statements_result_json(result),
              R"({"statements":[],"rows":0,"filesDeleted":0,"filesKeptOutside":0,"backup":)" +
                  write_text_json(result.backup) + "}");
}

TEST_F(StoreCommands, RestoreFailuresAreWordedForTheCommand) {
    { auto connection = open(); }
    auto refused = restore_db_backup_for_store(db_path_, (root_ / "x.sqlite").string());
    EXPECT_EQ(refused.error().text(), "restore: Invalid path: " + (root_ / "x.sqlite").string());
    // A refused restore must stop before it adds a backup of the current store.
    EXPECT_TRUE(list_db_backups_for_store(db_path_).value().empty());
}

TEST_F(StoreCommands, UnclassifiedMonthsCommand) {
    {
        auto connection = open();
        // Three unclassified transactions give the month three times, once per row and not once
        // per month, so callers can count them. The fourth row is a balance and adds nothing.
        save(connection, "a", "/s/a.pdf",
             {{}, {row(1, 2026, 3, 1, 1), row(2, 2026, 3, 2, 1), row(3, 2026, 3, 3, 1),
                   row(4, 2026, 3, 4, 1, RowType::Balance)}});
    }
    EXPECT_EQ(write_texts_json(unclassified_months_for_store(db_path_).value()),
              R"(["2026-03","2026-03","2026-03"])");
}

TEST(StoreResultJson, KeysInRecordOrder) {
    // The negative id and the umlaut check that the sign is kept and that UTF-8 text is written as
    // it is, not as escapes.
    const std::vector<StoredStatement> statements{{-3, "2024-03", "März.pdf", "/s/März.pdf", "b-parser.yaml", 4}};
    EXPECT_EQ(write_stored_statements_json(statements),
              R"([{"id":-3,"month":"2024-03","fileName":"März.pdf","filePath":"/s/März.pdf",)"
              R"("plugin":"b-parser.yaml","rows":4}])");
    const std::vector<DbBackup> backups{{"/d/.db-backups/2024-05-01 09-30-00 apply rules.sqlite",
                                         "2024-05-01 09:30:00", "apply rules", 8192}};
    EXPECT_EQ(write_db_backups_json(backups),
              R"([{"path":"/d/.db-backups/2024-05-01 09-30-00 apply rules.sqlite",)"
              R"("when":"2024-05-01 09:30:00","reason":"apply rules","size":8192}])");
    EXPECT_EQ(write_db_backups_json({}), "[]");
    // The initializer follows the members' order, with the backup before the 2 files kept outside,
    // whereas the JSON writes that count before the backup. The quotes in the path check escaping.
    RemoveStatementsResult removed{statements, 4, 1, "/b \"q\"", 2};
    EXPECT_EQ(write_remove_statements_result_json(removed),
              R"({"statements":[{"id":-3,"month":"2024-03","fileName":"März.pdf",)"
              R"("filePath":"/s/März.pdf","plugin":"b-parser.yaml","rows":4}],)"
              R"("rows":4,"filesDeleted":1,"filesKeptOutside":2,"backup":"/b \"q\""})");
}

}  // namespace
}  // namespace kz
