// What the rule plugins would do to the stored rows once an edited rule
// plugin is saved: every row's new classification, totals per group, matches
// per rule and tag, and the rows whose group or month would change. Nothing
// is written: the edited text stays unsaved and the database is only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "records/enums.h"
#include "records/record.h"
#include "rules/preview_rows.h"

namespace kz {

using OptionalText = std::optional<std::string>;

struct CategorySummary {
    OptionalText kind;
    OptionalText type;
    OptionalText category;
    OptionalText subcategory;
    std::uint64_t count = 0;
    double moneyIn = 0;
    double moneyOut = 0;
    double balance = 0;

    bool operator==(const CategorySummary&) const = default;
};

struct TransactionRow {
    RowType rowType = RowType::Transaction;
    std::string date;
    std::string description;
    double amount = 0;
    std::string statement;
    OptionalText kind;
    OptionalText type;
    OptionalText category;
    OptionalText subcategory;
    bool isEmergencyFund = false;
    OptionalText goal;
    OptionalText account;
    OptionalText display;
    OptionalText rule;
    std::vector<std::string> tags;
    std::string month;
};

struct ChangedRow {
    std::string date;
    std::string description;
    double amount = 0;
    std::string before;
    std::string after;

    bool operator==(const ChangedRow&) const = default;
};

struct RulePreviewResult {
    std::vector<std::string> errors;
    std::vector<std::string> otherProblems;
    std::vector<std::string> ruleFiles;
    bool databaseMissing = false;
    std::uint64_t total = 0;
    std::uint64_t categorised = 0;
    std::uint64_t income = 0;
    std::uint64_t expense = 0;
    std::uint64_t ignored = 0;
    std::uint64_t networth = 0;
    std::vector<CategorySummary> categories;
    std::vector<TransactionRow> rows;
    std::map<std::string, std::uint64_t> ruleCounts;
    std::map<std::string, std::uint64_t> tagCounts;
    std::uint64_t changed = 0;
    std::vector<std::string> changedMonths;
    std::vector<ChangedRow> changedRows;
};

inline constexpr std::size_t kPreviewRowCap = 5000;
inline constexpr std::size_t kPreviewChangedRowCap = 300;

template <>
struct RecordTraits<CategorySummary> {
    static constexpr std::string_view name = "CategorySummary";
    static constexpr auto fields = std::make_tuple(
        field("kind", &CategorySummary::kind), field("type", &CategorySummary::type),
        field("category", &CategorySummary::category), field("subcategory", &CategorySummary::subcategory),
        field("count", &CategorySummary::count), field("moneyIn", &CategorySummary::moneyIn),
        field("moneyOut", &CategorySummary::moneyOut), field("balance", &CategorySummary::balance));
};

template <>
struct RecordTraits<TransactionRow> {
    static constexpr std::string_view name = "TransactionRow";
    static constexpr auto fields = std::make_tuple(
        field("rowType", &TransactionRow::rowType), field("date", &TransactionRow::date),
        field("description", &TransactionRow::description), field("amount", &TransactionRow::amount),
        field("statement", &TransactionRow::statement), field("kind", &TransactionRow::kind),
        field("type", &TransactionRow::type), field("category", &TransactionRow::category),
        field("subcategory", &TransactionRow::subcategory), field("isEmergencyFund", &TransactionRow::isEmergencyFund),
        field("goal", &TransactionRow::goal), field("account", &TransactionRow::account),
        field("display", &TransactionRow::display), field("rule", &TransactionRow::rule),
        field("tags", &TransactionRow::tags), field("month", &TransactionRow::month));
};

template <>
struct RecordTraits<ChangedRow> {
    static constexpr std::string_view name = "ChangedRow";
    static constexpr auto fields = std::make_tuple(
        field("date", &ChangedRow::date), field("description", &ChangedRow::description),
        field("amount", &ChangedRow::amount), field("before", &ChangedRow::before),
        field("after", &ChangedRow::after));
};

template <>
struct RecordTraits<RulePreviewResult> {
    static constexpr std::string_view name = "RulePreviewResult";
    static constexpr auto fields = std::make_tuple(
        field("errors", &RulePreviewResult::errors), field("otherProblems", &RulePreviewResult::otherProblems),
        field("ruleFiles", &RulePreviewResult::ruleFiles),
        field("databaseMissing", &RulePreviewResult::databaseMissing), field("total", &RulePreviewResult::total),
        field("categorised", &RulePreviewResult::categorised), field("income", &RulePreviewResult::income),
        field("expense", &RulePreviewResult::expense), field("ignored", &RulePreviewResult::ignored),
        field("networth", &RulePreviewResult::networth), field("categories", &RulePreviewResult::categories),
        field("rows", &RulePreviewResult::rows), field("ruleCounts", &RulePreviewResult::ruleCounts),
        field("tagCounts", &RulePreviewResult::tagCounts), field("changed", &RulePreviewResult::changed),
        field("changedMonths", &RulePreviewResult::changedMonths),
        field("changedRows", &RulePreviewResult::changedRows));
};

// The preview of `content` saved as `file_name` among the plugins of
// `plugins_dir`, over the rows of the database at `database_path`, read
// afresh.
Result<RulePreviewResult> preview_rule_plugin(const std::filesystem::path& plugins_dir,
                                              const std::filesystem::path& database_path,
                                              const std::string& file_name, const std::string& content);

// The same over the rows `stored` keeps from the previous preview, when
// nothing was written since.
Result<RulePreviewResult> preview_rule_plugin(const std::filesystem::path& plugins_dir,
                                              const std::filesystem::path& database_path,
                                              const std::string& file_name, const std::string& content,
                                              PreviewRows& stored);

// "uncategorised" without a kind; else "kind · type · category / subcategory"
// with the parts that are present.
std::string classification_label(const OptionalText& kind, const OptionalText& type, const OptionalText& category,
                                  const OptionalText& subcategory);

// Kinds in the order income, expense, asset, liability, other, none; within a
// kind, the group that moves more money first.
bool category_summary_order(const CategorySummary& a, const CategorySummary& b);

// The lines that do not begin with `file_name` and ":".
std::vector<std::string> rule_problem_lines(const std::vector<std::string>& lines, const std::string& file_name);

}  // namespace kz
