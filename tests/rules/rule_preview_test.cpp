/*
 * Previews an edited rule plugin against stored rows and checks the counts, groups and changes it
 * reports. The fixture writes a base plugin to disk, and store_rows saves rows and classifies them
 * with the plugins in the folder at that moment. preview_rule_plugin then classifies the same rows
 * with the edited text in place of the saved file and compares the outcome with what is stored.
 * Problems in a plugin's text are part of the result, while a refused file name is an error. The
 * last two tests cover the label and problem-line helpers by themselves.
 */
#include "rules/rule_preview.h"

#include <gtest/gtest.h>

#include "../store/store_test_support.h"
#include "records/json_record.h"
#include "rules/load_rule_plugins.h"
#include "store/apply_classification.h"

namespace kz {
namespace {

using testing_support::row;
using testing_support::StoreTest;

// Rules are counted by their position in the file. In the edited text below, the coffee rule is
// put third, so the savings rule moves from #3 to #4.
const std::string kBase = R"(name: Base
rules:
  - {kind: income, type: active, category: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Food, subcategory: Groceries, match: {description: GROCER}}
  - {kind: asset, category: Savings, match: {description: SAVINGS}}
)";

// Salary moves to the next month and coffee becomes an expense.
const std::string kEdited = R"(name: Base
rules:
  - {kind: income, type: active, category: Salary, month: next, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Food, subcategory: Groceries, match: {description: GROCER}}
  - {kind: expense, type: non-essential, category: Treats, match: {description: COFFEE}}
  - {kind: asset, category: Savings, match: {description: SAVINGS}}
tags:
  - {goal: Rainy day, match: {category: Savings}}
)";

// Takes the row by value, so the caller's row is not changed.
StatementRow named(StatementRow r, std::string description) {
    r.description = std::move(description);
    return r;
}

class RulePreviewTest : public StoreTest {
protected:
    // Creates the plugin but stores no rows, so a test that does not call store_rows runs without
    // a database file.
    void SetUp() override {
        StoreTest::SetUp();
        plugins_ = root_ / "plugins";
        std::filesystem::create_directories(plugins_);
        std::ofstream(plugins_ / "base-rule.yaml") << kBase;
    }

    // Call this after writing any further plugins: the classifications saved here are the "before"
    // side of every later comparison.
    void store_rows() {
        Connection connection = open();
        StatementContent content;
        content.rows = {named(row(1, 2024, 1, 5, -3), "COFFEE"), named(row(2, 2024, 1, 10, -20), "GROCER"),
                        named(row(3, 2024, 2, 3, -50), "GROCER"), named(row(4, 2024, 2, 25, 1000), "SALARY")};
        // A balance row carries no money movement, just a balance. The preview shows 500 as its
        // amount, while its group counts 500 as balance and 0 as money in.
        StatementRow savings = row(5, 2024, 2, 28, 0, RowType::Balance);
        savings.description = "SAVINGS";
        savings.balance = 500;
        savings.credit.reset();
        content.rows.push_back(savings);
        testing_support::save(connection, "statement-a", root_ / "a.pdf", content);
        auto applied = apply_classification(connection, load_rule_plugins(plugins_).loaded, std::nullopt);
        ASSERT_TRUE(applied.has_value()) << applied.error().text();
    }

    std::filesystem::path plugins_;
};

// All five rows are categorised: 1 income, 3 expenses (two GROCER, one COFFEE) and 1 asset. Two
// count as changed: the salary gets a different month and coffee gets its first classification.
// The savings row gains a goal from the new tag, but that is not counted as a change.
TEST_F(RulePreviewTest, ShowsCountsGroupsAndChangedMonths) {
    store_rows();
    auto result = preview_rule_plugin(plugins_, db_path_, "base-rule.yaml", kEdited);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(result->ruleFiles, std::vector<std::string>{"base-rule.yaml"});
    EXPECT_FALSE(result->databaseMissing);
    EXPECT_EQ(result->total, 5u);
    EXPECT_EQ(result->categorised, 5u);
    EXPECT_EQ(result->income, 1u);
    EXPECT_EQ(result->expense, 3u);
    EXPECT_EQ(result->networth, 1u);
    EXPECT_EQ(result->changed, 2u);
    // Load order is newest first: the salary row (February, now March) before coffee (January).
    EXPECT_EQ(result->changedMonths, (std::vector<std::string>{"2024-02", "2024-03", "2024-01"}));
    ASSERT_EQ(result->changedRows.size(), 2u);
    EXPECT_EQ(result->changedRows[0],
              (ChangedRow{"2024-02-25", "SALARY", 1000, "income · active · Salary",
                          "income · active · Salary · in 2024-03"}));
    EXPECT_EQ(result->changedRows[1],
              (ChangedRow{"2024-01-05", "COFFEE", -3, "uncategorised", "expense · non-essential · Treats"}));
    // Keys are the file name and the rule's position counted from 1. The two GROCER rows make #2
    // the one rule with a count of 2.
    const std::map<std::string, std::uint64_t> rules{
        {"base-rule.yaml#1", 1}, {"base-rule.yaml#2", 2}, {"base-rule.yaml#3", 1}, {"base-rule.yaml#4", 1}};
    EXPECT_EQ(result->ruleCounts, rules);
    EXPECT_EQ(result->tagCounts, (std::map<std::string, std::uint64_t>{{"base-rule.yaml tag#1", 1}}));

    // Income first, then expenses by the money they move, then assets.
    ASSERT_EQ(result->categories.size(), 4u);
    EXPECT_EQ(result->categories[0].category, "Salary");
    EXPECT_EQ(result->categories[1].category, "Food");
    // 20 and 50 from the two GROCER rows make 70, which puts Food ahead of Treats with its 3.
    EXPECT_DOUBLE_EQ(result->categories[1].moneyOut, 70);
    EXPECT_EQ(result->categories[1].count, 2u);
    EXPECT_EQ(result->categories[2].category, "Treats");
    EXPECT_EQ(result->categories[3].kind, "asset");
    EXPECT_DOUBLE_EQ(result->categories[3].balance, 500);
    EXPECT_DOUBLE_EQ(result->categories[3].moneyIn, 0);

    ASSERT_EQ(result->rows.size(), 5u);
    // Rows come newest first: savings of 28 February, then the salary of 25 February, whose month
    // reads March because of the edited rule.
    EXPECT_EQ(result->rows[0].goal, "Rainy day");
    EXPECT_DOUBLE_EQ(result->rows[0].amount, 500);
    EXPECT_EQ(result->rows[1].month, "2024-03");
}

// An edited text that cannot be read takes its file out of the preview; the saved version is not
// used instead. Its own problem goes to errors, and that of broken-rule.yaml to otherProblems. The
// GROCER rows were stored as expenses because base-rule.yaml comes before other-rule.yaml and the
// first match wins. With the base rules gone, they fall to the ignore rule.
TEST_F(RulePreviewTest, EditedTextWithProblemsPreviewsTheOthers) {
    std::ofstream(plugins_ / "other-rule.yaml") << "name: Other\nrules:\n  - {kind: ignore, match: {description: GROCER}}\n";
    std::ofstream(plugins_ / "broken-rule.yaml") << "not: [valid";
    store_rows();
    auto result = preview_rule_plugin(plugins_, db_path_, "base-rule.yaml", "rules: [");
    ASSERT_TRUE(result.has_value()) << result.error().text();
    ASSERT_EQ(result->errors.size(), 1u);
    EXPECT_EQ(result->ruleFiles, std::vector<std::string>{"other-rule.yaml"});
    ASSERT_EQ(result->otherProblems.size(), 1u);
    EXPECT_TRUE(result->otherProblems[0].starts_with("broken-rule.yaml:"));
    // Ignored rows count as categorised too, so the same two rows appear in both numbers.
    EXPECT_EQ(result->ignored, 2u);
    EXPECT_EQ(result->categorised, 2u);
    // Salary, savings and both grocer rows change; coffee stays unclassified.
    EXPECT_EQ(result->changed, 4u);
    // Rows without a classification form a group of their own, placed last.
    EXPECT_EQ(result->categories.back().kind, std::nullopt);
}

TEST_F(RulePreviewTest, MissingDatabaseAndRefusedName) {
    auto result = preview_rule_plugin(plugins_, db_path_, "base-rule.yaml", kEdited);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->databaseMissing);
    EXPECT_EQ(result->total, 0u);
    EXPECT_EQ(result->ruleFiles, std::vector<std::string>{"base-rule.yaml"});
    // Looking must not create an empty database as a side effect.
    EXPECT_FALSE(std::filesystem::exists(db_path_));
    EXPECT_EQ(json::to_json_text(*result),
              R"({"errors":[],"otherProblems":[],"ruleFiles":["base-rule.yaml"],"databaseMissing":true,"total":0,)"
              R"("categorised":0,"income":0,"expense":0,"ignored":0,"networth":0,"categories":[],"rows":[],)"
              R"("ruleCounts":{},"tagCounts":{},"changed":0,"changedMonths":[],"changedRows":[]})");

    // A name that leads out of the plugin folder fails the whole call, before there is any result
    // to fill.
    auto refused = preview_rule_plugin(plugins_, db_path_, "../base-rule.yaml", kEdited);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "'../base-rule.yaml' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or "
              "'rule'");
}

// Stores one row more than the list can hold, so a count taken from the shortened list would be
// one too low.
TEST_F(RulePreviewTest, CapsTheListsButCountsEveryRow) {
    {
        Connection connection = open();
        StatementContent content;
        for (std::uint64_t i = 1; i <= kPreviewRowCap + 1; ++i) {
            // The remainders spread the rows over all twelve months, which the check on
            // changedMonths relies on. December comes from i = 11, 23 and so on.
            content.rows.push_back(named(row(i, 2024, 1 + i % 12, 1 + i % 28, -1), "GROCER"));
        }
        testing_support::save(connection, "statement-b", root_ / "b.pdf", content);
        ASSERT_TRUE(apply_classification(connection, load_rule_plugins(plugins_).loaded, std::nullopt).has_value());
    }
    // Without the grocer rule every row loses its classification.
    const std::string without = "name: Base\nrules:\n  - {kind: ignore, match: {description: NOTHING}}\n";
    auto result = preview_rule_plugin(plugins_, db_path_, "base-rule.yaml", without);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->total, kPreviewRowCap + 1);
    EXPECT_EQ(result->rows.size(), kPreviewRowCap);
    EXPECT_EQ(result->changed, kPreviewRowCap + 1);
    // The list of changed rows has a cap of its own, separate from the cap on rows.
    EXPECT_EQ(result->changedRows.size(), kPreviewChangedRowCap);
    EXPECT_EQ(result->changedMonths.size(), 12u);
    EXPECT_EQ(result->changedMonths.front(), "2024-12");
    EXPECT_EQ(result->changedRows[0].after, "uncategorised");
    ASSERT_EQ(result->categories.size(), 1u);
    EXPECT_EQ(result->categories[0].count, kPreviewRowCap + 1);
    // Every row moves 1 out, so the sum equals the number of rows and shows that the group totals
    // include the row beyond the cap.
    EXPECT_DOUBLE_EQ(result->categories[0].moneyOut, static_cast<double>(kPreviewRowCap + 1));
}

// Without a kind, the other parts are disregarded. A missing type or subcategory is dropped along
// with its separator, but the category is kept even when empty, which is why the ignore label ends
// in a separator and a space.
TEST(ClassificationLabel, Parts) {
    EXPECT_EQ(classification_label(std::nullopt, "x", "y", "z"), "uncategorised");
    EXPECT_EQ(classification_label("expense", "essential", "Food", "Groceries"), "expense · essential · Food / Groceries");
    EXPECT_EQ(classification_label("asset", std::nullopt, "Savings", std::nullopt), "asset · Savings");
    EXPECT_EQ(classification_label("ignore", std::nullopt, "", std::nullopt), "ignore · ");
}

// A line belongs to the edited file when the full name is followed by a colon. "a-rule.yaml.bak:
// x" merely shares the beginning and "a-rule" is shorter than the name, so both stay, in their
// original order.
TEST(RuleProblemLines, DropsOnlyTheEditedFile) {
    EXPECT_EQ(rule_problem_lines({"a-rule.yaml: 2 problem(s), skipped", "a-rule.yaml.bak: x", "b-rule.yaml: y", "a-rule"},
                                 "a-rule.yaml"),
              (std::vector<std::string>{"a-rule.yaml.bak: x", "b-rule.yaml: y", "a-rule"}));
}

}  // namespace
}  // namespace kz
