// Previews that keep the stored rows from one call to the next must show
// every write made in between: each case previews, writes, and previews
// again with the rows kept, which must answer what a preview reading
// everything afresh answers.
#include "rules/preview_rows.h"

#include <gtest/gtest.h>

#include <functional>

#include "../store/store_test_support.h"
#include "records/json_record.h"
#include "rules/load_rule_plugins.h"
#include "rules/rule_preview.h"
#include "store/apply_classification.h"
#include "store/apply_rules.h"
#include "store/backups.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing_support::row;
using testing_support::StoreTest;

// Both rules match on description alone, so the negative amounts that statement() gives its SALARY
// rows do not keep them from being income.
const std::string kRules = R"(name: Base
rules:
  - {kind: income, type: active, category: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Food, match: {description: GROCER}}
)";

StatementRow named(StatementRow r, std::string description) {
    r.description = std::move(description);
    return r;
}

// Builds rows numbered from 1 whose dates stay valid for any count: months run 1 to 12 and days 1
// to 28. Row 1 is 2 February with -10, row 12 is 13 January with -120.
StatementContent statement(std::string_view description, int rows) {
    StatementContent content;
    for (int i = 1; i <= rows; ++i) {
        content.rows.push_back(named(row(static_cast<std::uint64_t>(i), 2024, 1 + i % 12, 1 + i % 28, -10.0 * i),
                                     std::string(description)));
    }
    return content;
}

class PreviewRowsTest : public StoreTest {
protected:
    // Leaves five stored rows, three GROCER and two SALARY, already classified by the plugin on
    // disk. A preview compares against these stored classifications, so they must exist before the
    // first one.
    void SetUp() override {
        StoreTest::SetUp();
        plugins_ = root_ / "plugins";
        fs::create_directories(plugins_);
        std::ofstream(plugins_ / "base-rule.yaml") << kRules;
        Connection connection = open();
        testing_support::save(connection, "statement-a", root_ / "a.pdf", statement("GROCER", 3));
        testing_support::save(connection, "statement-b", root_ / "b.pdf", statement("SALARY", 2));
        ASSERT_TRUE(apply_classification(connection, load_rule_plugins(plugins_).loaded, std::nullopt).has_value());
    }

    // The preview of an edit that drops the salary rule, as JSON.
    std::string preview(PreviewRows& rows) {
        const std::string edited = "name: Base\nrules:\n  - {kind: expense, category: Food, match: {description: GROCER}}\n";
        auto result = preview_rule_plugin(plugins_, db_path_, "base-rule.yaml", edited, rows);
        EXPECT_TRUE(result.has_value()) << result.error().text();
        // A failed preview gives an empty text after recording the failure, so the caller can go
        // on comparing.
        return result ? json::to_json_text(*result) : "";
    }

    // A failed ASSERT returns from this helper alone; the calling lambda carries on, with the
    // failure recorded.
    void run(Connection& connection, const char* sql) {
        auto done = connection.execute_batch(sql);
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }

    // Writes another database's bytes into the file itself, as cp does: the
    // same inode, and no commit any connection could see.
    void copy_in_place(const StatementContent& content) {
        const fs::path other = root_ / "other.sqlite";
        fs::remove(other);
        {
            // The inner block closes the connection before the file is read, so that the rows are
            // in the main file and not just in a log beside it.
            auto connection = open_database(other);
            ASSERT_TRUE(connection.has_value());
            testing_support::save(*connection, "statement-d", root_ / "d.pdf", content);
        }
        std::ifstream in(other, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The temporary stream is closed at the end of this statement, so all bytes are written
        // before a caller touches the file's time.
        std::ofstream(db_path_, std::ios::binary | std::ios::trunc) << bytes;
    }

    fs::path plugins_;
    // Set by the restore case before its first preview and read by its write step.
    fs::path backup_;
};

TEST_F(PreviewRowsTest, KeptRowsShowEveryWrite) {
    // One way of changing the database. before_first_preview prepares the state that the kept rows
    // are first read from, and does nothing unless a case sets it.
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<void()> before_first_preview = [] {};
    };
    const std::vector<Case> cases{
        {"import", [this] {
             Connection connection = open();
             testing_support::save(connection, "statement-c", root_ / "c.pdf", statement("COFFEE", 4));
         }},
        {"apply_rules", [this] {
             // The preview puts its own edited text in place of this file, so the changed rule
             // reaches it through the stored classifications alone.
             std::ofstream(plugins_ / "base-rule.yaml") << "name: Base\nrules:\n  - {kind: ignore, match: {description: SALARY}}\n";
             auto applied = apply_rules_to_database(db_path_, plugins_);
             ASSERT_TRUE(applied.has_value()) << applied.error().text();
         }},
        {"edit of one row", [this] {
             Connection connection = open();
             // An update leaves the number of rows as it was, so a row count could not reveal this
             // write.
             run(connection, "UPDATE transactions SET description = 'SALARY' WHERE id = (SELECT MIN(id) FROM transactions)");
         }},
        {"edit of a month entry", [this] {
             Connection connection = open();
             // Touches the income table and leaves transactions alone, so both must be watched for
             // changes.
             run(connection, "UPDATE income SET monthYear = '1999-01'");
         }},
        {"restore",
         [this] {
             auto restored = restore_database(db_path_, backup_);
             ASSERT_TRUE(restored.has_value()) << restored.error().text();
         },
         [this] {
             // The backup holds all five rows, and the grocer rows are deleted afterwards. The
             // first preview thus sees the two salary rows, and the restore brings the other three
             // back.
             Connection connection = open();
             auto taken = backup_database(connection, db_path_, "test");
             ASSERT_TRUE(taken.has_value()) << taken.error().text();
             backup_ = *taken;
             run(connection, "DELETE FROM transactions WHERE description = 'GROCER'");
         }},
        {"another database put in its place", [this] {
             const fs::path other = root_ / "other" / "transactions.sqlite";
             {
                 auto connection = open_database(other);
                 ASSERT_TRUE(connection.has_value());
                 testing_support::save(*connection, "statement-d", root_ / "d.pdf", statement("SALARY", 7));
             }
             // Whole folders are swapped, so files lying beside the database move along with it.
             // The path stays the same but now leads to a different file.
             fs::rename(db_path_.parent_path(), root_ / "moved away");
             fs::rename(other.parent_path(), db_path_.parent_path());
         }},
        {"database removed", [this] { fs::remove_all(db_path_.parent_path()); }},
        {"a larger database copied over it in place", [this] { copy_in_place(statement("SALARY", 400)); }},
        {"a database of the same size copied over it in place a second later",
         [this] {
             copy_in_place(statement("SALARY", 7));
             // Moves the time by a full second, so the copy can be told apart by its time even
             // where size and file identity are unchanged.
             fs::last_write_time(db_path_, fs::last_write_time(db_path_) + std::chrono::seconds(1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once before this body, so that store is taken
        // down first. Every case then starts from the same five rows, whatever the previous one
        // removed or renamed.
        TearDown();
        SetUp();
        c.before_first_preview();
        PreviewRows kept;
        const std::string before = preview(kept);
        EXPECT_EQ(preview(kept), before);  // nothing written: the kept rows serve
        c.write();
        // Holds no rows yet, so its preview reads the database as it is now and gives the
        // reference answer.
        PreviewRows fresh;
        const std::string expected = preview(fresh);
        // Without this check, a case whose write changed nothing visible would pass even with
        // stale rows.
        EXPECT_NE(expected, before);
        EXPECT_EQ(preview(kept), expected);
    }
}

// A connection the preview keeps open must not hold back what other
// connections commit: it still reaches the database file itself when they
// close, not only the write-ahead log beside it.
TEST_F(PreviewRowsTest, WritesReachTheFileWhileRowsAreKept) {
    // Stays alive to the end of the test, so whatever it holds open is still open while the other
    // connection commits and closes.
    PreviewRows kept;
    (void)preview(kept);
    {
        Connection connection = open();
        testing_support::save(connection, "statement-c", root_ / "c.pdf", statement("COFFEE", 4));
    }
    const fs::path copy = root_ / "copy.sqlite";
    // Copies the main file without its log. The count of 4 below therefore proves that the new
    // rows had reached the file itself.
    fs::copy_file(db_path_, copy);
    auto read = Connection::open_read_only(copy);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(testing_support::column_of(*read, "SELECT COUNT(*) FROM transactions WHERE description = 'COFFEE'"),
              std::vector<std::string>{"4"});
}

}  // namespace
}  // namespace kz
