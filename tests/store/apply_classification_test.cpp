#include "store/apply_classification.h"

#include <gtest/gtest.h>

#include "rules/load_rule_plugins.h"
#include "store/apply_rules.h"
#include "store/backups.h"
#include "store_test_support.h"

namespace kz {
namespace {

using testing_support::column_of;
using testing_support::row;
using testing_support::rows_of;
using testing_support::StoreTest;

const std::string kFirstRules = R"(name: Base
rules:
  - {kind: income, type: active, category: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Food, subcategory: Groceries, match: {description: GROCER}}
  - {kind: asset, category: Savings, match: {description: SAVINGS}}
  - {kind: liability, category: Loan, match: {description: LOAN}}
  - {kind: ignore, match: {description: MISC}}
tags:
  - {goal: Rainy day, match: {category: Savings}}
)";

// Every row moves: a month later, to another kind or group, out of net
// worth, or to no rule at all.
const std::string kSecondRules = R"(name: Base
rules:
  - {kind: income, type: active, category: Salary, month: next, match: {description: SALARY}}
  - {kind: income, type: passive, category: Refunds, match: {description: GROCER}}
  - {kind: ignore, match: {description: SAVINGS}}
  - {kind: liability, category: Mortgage, match: {description: LOAN}}
  - {kind: expense, type: non-essential, category: Treats, match: {description: COFFEE}}
)";

StatementRow named(StatementRow r, std::string description, std::optional<double> balance = std::nullopt) {
    r.description = std::move(description);
    if (balance) {
        r.row_type = RowType::Balance;
        r.balance = balance;
        r.credit.reset();
        r.debit.reset();
    }
    return r;
}

StatementContent statement_rows(int month) {
    const auto m = static_cast<unsigned>(month);
    StatementContent content;
    content.rows = {named(row(1, 2024, m, 2, 1000), "SALARY"),     named(row(2, 2024, m, 5, -20), "GROCER"),
                    named(row(3, 2024, m, 6, -3), "COFFEE"),       named(row(4, 2024, m, 7, -9), "MISC"),
                    named(row(5, 2024, m, 28, 0), "SAVINGS", 500), named(row(6, 2024, m, 28, 0), "LOAN", -800)};
    return content;
}

// The rows of statement_rows over and over, `count` of them: a store large
// enough to be classified and written in several parts.
StatementContent many_statement_rows(int month, std::size_t count) {
    const auto pattern = statement_rows(month).rows;
    StatementContent content;
    for (std::size_t i = 0; i < count; ++i) {
        StatementRow r = pattern[i % pattern.size()];
        r.seq = i + 1;
        content.rows.push_back(std::move(r));
    }
    return content;
}

// The classification columns and the staged tables, in a fixed order.
std::vector<std::vector<std::string>> end_state(Connection& connection) {
    std::vector<std::vector<std::string>> state;
    for (const char* sql : {"SELECT uuid, kind, type, category, subcategory, rule FROM transactions ORDER BY uuid",
                            "SELECT * FROM income ORDER BY id", "SELECT * FROM expenses ORDER BY id",
                            "SELECT * FROM networth ORDER BY id"}) {
        state.push_back({sql});
        for (auto& values : rows_of(connection, sql)) state.push_back(std::move(values));
    }
    return state;
}

class ApplyClassificationTest : public StoreTest {
protected:
    void write_rules(const std::string& text) {
        std::filesystem::create_directories(root_ / "plugins");
        std::ofstream(root_ / "plugins" / "base-rule.yaml") << text;
    }
    RulePlugins rules() { return load_rule_plugins(root_ / "plugins").loaded; }
    // Six statements of 1,800 rows, classified with the first rules.
    void store_many_rows() {
        Connection connection = open();
        for (int month = 1; month <= 6; ++month) {
            testing_support::save(connection, "statement-" + std::to_string(month),
                                  root_ / ("statement-" + std::to_string(month) + ".pdf"),
                                  many_statement_rows(month, 1800));
        }
        write_rules(kFirstRules);
        ASSERT_TRUE(apply_classification(connection, rules(), std::nullopt).has_value());
    }
};

constexpr const char* kClassificationColumns =
    "SELECT id, kind, type, category, subcategory, rule FROM transactions ORDER BY id";

// Classifying the whole store at once takes shortcuts (whole-table deletes,
// unchanged rows left alone); it must end exactly where classifying each
// statement on its own ends, run after run.
TEST_F(ApplyClassificationTest, WholeStoreEndsAsEachStatementAlone) {
    {
        Connection connection = open();
        testing_support::save(connection, "statement-a", root_ / "a.pdf", statement_rows(1));
        testing_support::save(connection, "statement-b", root_ / "b.pdf", statement_rows(2));
    }
    const auto apart_path = root_ / "apart.sqlite";
    std::filesystem::copy_file(db_path_, apart_path);
    auto apart = open_database(apart_path);
    ASSERT_TRUE(apart.has_value());
    Connection whole = open();
    for (const auto& text : {kFirstRules, kSecondRules, kFirstRules}) {
        write_rules(text);
        auto counts = apply_classification(whole, rules(), std::nullopt);
        ASSERT_TRUE(counts.has_value()) << counts.error().text();
        ClassificationCounts summed;
        for (const char* identity : {"statement-a", "statement-b"}) {
            auto one = apply_classification(*apart, rules(), std::string(identity));
            ASSERT_TRUE(one.has_value()) << one.error().text();
            for (auto field : {&ClassificationCounts::total, &ClassificationCounts::categorised,
                               &ClassificationCounts::income, &ClassificationCounts::expense,
                               &ClassificationCounts::ignored, &ClassificationCounts::networth}) {
                summed.*field += (*one).*field;
            }
        }
        EXPECT_EQ(end_state(whole), end_state(*apart));
        EXPECT_EQ(counts->total, 12u);
        EXPECT_EQ(counts->total, summed.total);
        EXPECT_EQ(counts->categorised, summed.categorised);
        EXPECT_EQ(counts->income, summed.income);
        EXPECT_EQ(counts->expense, summed.expense);
        EXPECT_EQ(counts->ignored, summed.ignored);
        EXPECT_EQ(counts->networth, summed.networth);
    }
    // The second rules left no net-worth entry for the savings rows.
    write_rules(kSecondRules);
    ASSERT_TRUE(apply_classification(whole, rules(), std::nullopt).has_value());
    EXPECT_EQ(testing_support::column_of(whole, "SELECT category FROM networth ORDER BY monthYear"),
              (std::vector<std::string>{"Mortgage", "Mortgage"}));
    EXPECT_EQ(testing_support::column_of(whole, "SELECT monthYear FROM income WHERE category = 'Salary' "
                                                "ORDER BY monthYear"),
              (std::vector<std::string>{"2024-02", "2024-03"}));
}

// The backup is taken while the rows are classified, yet holds the rows as
// they were: nothing is written before it is complete.
TEST_F(ApplyClassificationTest, ApplyingTheRulesBacksUpTheRowsAsTheyWere) {
    {
        Connection connection = open();
        testing_support::save(connection, "statement-a", root_ / "a.pdf", statement_rows(1));
    }
    write_rules(kFirstRules);
    auto applied = apply_rules_to_database(db_path_, root_ / "plugins");
    ASSERT_TRUE(applied.has_value()) << applied.error().text();
    EXPECT_EQ(applied->total, 6u);
    EXPECT_EQ(applied->categorised, 5u);
    EXPECT_EQ(applied->rule_files, std::vector<std::string>{"base-rule.yaml"});
    const auto backups = list_database_backups(db_path_);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].path, applied->backup);
    EXPECT_EQ(backups[0].reason, "apply rules");
    auto copy = Connection::open_read_only(applied->backup);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(testing_support::single(*copy, "SELECT COUNT(*) FROM transactions WHERE kind IS NULL"), "6");
    Connection connection = open();
    EXPECT_EQ(testing_support::single(connection, "SELECT COUNT(*) FROM transactions WHERE kind IS NULL"), "1");
}

TEST_F(ApplyClassificationTest, NoBackupNoRowWritten) {
    {
        Connection connection = open();
        testing_support::save(connection, "statement-a", root_ / "a.pdf", statement_rows(1));
    }
    write_rules(kFirstRules);
    // A file where the backups folder belongs: no copy can be made in it.
    std::ofstream(backup_folder_of(db_path_)) << "not a folder";
    auto applied = apply_rules_to_database(db_path_, root_ / "plugins");
    ASSERT_FALSE(applied.has_value());
    EXPECT_TRUE(applied.error().text().starts_with("database backup: ")) << applied.error().text();
    Connection connection = open();
    EXPECT_EQ(testing_support::single(connection, "SELECT COUNT(*) FROM transactions WHERE kind IS NULL"), "6");
    EXPECT_EQ(testing_support::single(connection, "SELECT COUNT(*) FROM income"), "0");
}

// Over a store of many rows, classified and written part by part: exactly
// the rows whose classification changes are rewritten, wherever they lie,
// and the store ends as classifying each statement alone leaves it.
TEST_F(ApplyClassificationTest, ManyRowsRewriteExactlyTheChangedRows) {
    store_many_rows();
    const auto apart_path = root_ / "apart.sqlite";
    std::filesystem::copy_file(db_path_, apart_path);
    Connection whole = open();
    const auto before = rows_of(whole, kClassificationColumns);
    ASSERT_TRUE(whole.execute_batch("CREATE TEMP TABLE rewritten (id INTEGER);"
                                    "CREATE TEMP TRIGGER record_rewrite AFTER UPDATE ON main.transactions "
                                    "BEGIN INSERT INTO rewritten VALUES (new.id); END;")
                    .has_value());
    write_rules(kSecondRules);
    auto counts = apply_classification(whole, rules(), std::nullopt);
    ASSERT_TRUE(counts.has_value()) << counts.error().text();
    EXPECT_EQ(counts->total, 10800u);
    const auto after = rows_of(whole, kClassificationColumns);
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) changed.push_back(after[i][0]);
    }
    // The salary rows keep their classification (only their staged month
    // moves); every other row changes.
    EXPECT_EQ(changed.size(), 9000u);
    EXPECT_EQ(column_of(whole, "SELECT id FROM rewritten ORDER BY id"), changed);

    auto apart = open_database(apart_path);
    ASSERT_TRUE(apart.has_value());
    for (int month = 1; month <= 6; ++month) {
        ASSERT_TRUE(apply_classification(*apart, rules(), "statement-" + std::to_string(month)).has_value());
    }
    EXPECT_EQ(end_state(whole), end_state(*apart));
}

// A write that fails late in the run, after many parts are written, leaves
// the store as it was: classifications and staged rows alike.
TEST_F(ApplyClassificationTest, ManyRowsFailingLateWriteNothing) {
    store_many_rows();
    Connection whole = open();
    const auto before = end_state(whole);
    ASSERT_TRUE(whole.execute_batch("CREATE TEMP TRIGGER refuse_late BEFORE INSERT ON main.expenses "
                                    "WHEN (SELECT COUNT(*) FROM main.expenses) >= 1700 "
                                    "BEGIN SELECT RAISE(ABORT, 'refused late'); END;")
                    .has_value());
    write_rules(kSecondRules);
    auto counts = apply_classification(whole, rules(), std::nullopt);
    ASSERT_FALSE(counts.has_value());
    EXPECT_NE(counts.error().text().find("refused late"), std::string::npos) << counts.error().text();
    EXPECT_FALSE(whole.in_transaction());
    EXPECT_EQ(end_state(whole), before);
}

}  // namespace
}  // namespace kz
