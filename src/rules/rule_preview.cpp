/*
 * Shows what the stored rows would become if an edited rule plugin were saved. The edited text is
 * compiled alone for its own errors, and again among the folder's plugins, whose combined rules
 * then classify the rows. One pass over the rows compares each row's new group and month with the
 * stored ones and fills the counts, the capped row lists and a summary per group. The summaries
 * are sorted last, once their sums are final.
 */
#include "rules/rule_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <set>
#include <tuple>

#include "rules/load_rule_plugins.h"
#include "library/plugin_files.h"
#include "rules/prefilter.h"

namespace kz {
namespace {

// A group as the preview counts it: views into the classification or the
// stored row, turned into texts only for the groups and rows it reports.
using OptionalView = std::optional<std::string_view>;
using Group = std::tuple<OptionalView, OptionalView, OptionalView, OptionalView>;

// The view borrows the text, so the text must outlive it; text_of makes the owning copy.
OptionalView view_of(const OptionalText& text) { return text ? OptionalView(*text) : std::nullopt; }
OptionalText text_of(const OptionalView& view) { return view ? OptionalText(std::string(*view)) : std::nullopt; }

Group new_group(const std::optional<Classification>& c) {
    // An unmatched row gets four empty parts, which equal the current group of a row stored
    // without a classification, so such a row is no change.
    if (!c) return {};
    return {word_of(c->kind), view_of(c->type), view_of(c->category), view_of(c->subcategory)};
}

Group current_group(const StoredTransaction& row) { return {row.kind, row.type, row.category, row.subcategory}; }

std::string group_label(const Group& g) {
    return classification_label(text_of(std::get<0>(g)), text_of(std::get<1>(g)), text_of(std::get<2>(g)),
                                text_of(std::get<3>(g)));
}

// A label "uncategorised" with month 2024-02 and date month 2024-01 becomes "uncategorised · in
// 2024-02"; equal months add nothing.
std::string with_month_note(std::string label, std::string_view month, std::string_view date_month) {
    if (month != date_month) {
        label += " · in ";
        label += month;
    }
    return label;
}

// The months in the order they were first seen, each once.
class MonthList {
public:
    explicit MonthList(std::vector<std::string>& list) : list_(list) {}
    void add(std::string_view month) {
        // The set keeps its own copy because the views passed in may point at strings that last
        // for one row only.
        if (seen_.insert(std::string(month)).second) list_.emplace_back(month);
    }

private:
    std::vector<std::string>& list_;
    std::set<std::string, std::less<>> seen_;
};

void count_kind(RulePreviewResult& result, Kind kind) {
    // Ignored rows count as categorised too: a rule did match them.
    ++result.categorised;
    switch (kind) {
        case Kind::Income: ++result.income; break;
        case Kind::Expense: ++result.expense; break;
        case Kind::Ignore: ++result.ignored; break;
        case Kind::Asset:
        case Kind::Liability: ++result.networth; break;
    }
}

void add_to_summary(CategorySummary& summary, const StoredTransaction& row, double value) {
    ++summary.count;
    if (row.row_type == RowType::Balance) {
        summary.balance += value;
    } else if (value > 0) {
        summary.moneyIn += value;
    } else {
        // The value is zero or negative here, so moneyOut grows as a positive sum: -12.50 adds
        // 12.50.
        summary.moneyOut -= value;
    }
}

TransactionRow preview_row(const StoredTransaction& row, double value, const std::optional<Classification>& c,
                           std::string month) {
    TransactionRow out{.rowType = row.row_type,
                       .date = std::string(row.date),
                       .description = std::string(row.description),
                       .amount = value,
                       .statement = std::string(row.file_name),
                       .month = std::move(month)};
    if (c) {
        out.kind = std::string(word_of(c->kind));
        out.type = c->type;
        out.category = c->category;
        out.subcategory = c->subcategory;
        out.isEmergencyFund = c->is_emergency_fund;
        out.goal = c->goal;
        out.account = c->account;
        out.display = c->description;
        out.rule = c->rule;
        out.tags = c->tags;
    }
    return out;
}

// Every row of the store, in load order, against the plugins.
void preview_rows(RulePreviewResult& result, const RulePlugins& plugins, const StoredRows& rows) {
    const Classifier classifier(plugins);
    const RowClassifications classified = classify_rows(classifier, rows);
    // Keys view `classified` and `rows`, which outlive the map.
    std::map<Group, CategorySummary> summaries;
    MonthList changed_months(result.changedMonths);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StoredTransaction& row = rows[i];
        // A balance row stored without a balance counts as 0.
        const double value = row.row_type == RowType::Balance ? row.balance.value_or(0) : row.amount;
        const std::optional<Classification>& c = classified[i];
        if (c) {
            ++result.ruleCounts[c->rule];
            for (const auto& tag : c->tags) ++result.tagCounts[tag];
        }
        const std::string date_month = month_of_date(row.date);
        // An unmatched row has no shift and falls in the month of its date.
        const std::string next_month = shift_month(date_month, c ? c->month_shift : 0);
        // A row without a staged month is taken to be in the month of its date.
        const std::string_view current_month = row.staged_month.value_or(date_month);
        const Group after = new_group(c);
        // A month move alone is a change: a row that keeps its group but is shifted from January
        // to February counts.
        if (after != current_group(row) || next_month != current_month) {
            ++result.changed;
            changed_months.add(date_month);
            // The month a row leaves is affected as much as the one it enters; MonthList drops the
            // repeats.
            changed_months.add(current_month);
            changed_months.add(next_month);
            // The cap limits only the rows shown; the counts and months go on over the whole
            // store.
            if (result.changedRows.size() < kPreviewChangedRowCap) {
                result.changedRows.push_back(
                    ChangedRow{std::string(row.date), std::string(row.description), value,
                               with_month_note(group_label(current_group(row)), current_month, date_month),
                               with_month_note(group_label(after), next_month, date_month)});
            }
        }
        ++result.total;
        if (c) count_kind(result, c->kind);
        // The first row of a group creates its zeroed summary; unmatched rows share the one under
        // the empty group.
        add_to_summary(summaries[after], row, value);
        if (result.rows.size() < kPreviewRowCap) result.rows.push_back(preview_row(row, value, c, next_month));
    }
    for (auto& [group, summary] : summaries) {
        std::tie(summary.kind, summary.type, summary.category, summary.subcategory) =
            std::tuple{text_of(std::get<0>(group)), text_of(std::get<1>(group)), text_of(std::get<2>(group)),
                       text_of(std::get<3>(group))};
        result.categories.push_back(std::move(summary));
    }
    // Summaries that compare equal keep the map's key order, so the same input gives the same
    // list.
    std::stable_sort(result.categories.begin(), result.categories.end(), category_summary_order);
}

int kind_rank(const OptionalText& kind) {
    if (!kind) return 5;
    static constexpr std::array<std::string_view, 4> ranked{"income", "expense", "asset", "liability"};
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        if (*kind == ranked[i]) return static_cast<int>(i);
    }
    // Any other word ranks after the four listed kinds but before a missing kind, which is 5 and
    // comes last.
    return 4;
}

}  // namespace

std::string classification_label(const OptionalText& kind, const OptionalText& type, const OptionalText& category,
                                  const OptionalText& subcategory) {
    // Without a kind the other parts are left out, even when they are set.
    if (!kind) return "uncategorised";
    std::string label = *kind;
    if (type) label += " · " + *type;
    // Kind expense, no type, category food and subcategory lunch give "expense · food / lunch".
    if (category) label += " · " + *category;
    if (subcategory) label += " / " + *subcategory;
    return label;
}

bool category_summary_order(const CategorySummary& a, const CategorySummary& b) {
    const int rank_a = kind_rank(a.kind);
    const int rank_b = kind_rank(b.kind);
    if (rank_a != rank_b) return rank_a < rank_b;
    // Only the balance can be negative, as both money sums are kept positive: balance -500, in 100
    // and out 50 weigh 650.
    const double weight_a = std::fabs(a.balance) + (a.moneyIn + a.moneyOut);
    const double weight_b = std::fabs(b.balance) + (b.moneyIn + b.moneyOut);
    return weight_a > weight_b;
}

std::vector<std::string> rule_problem_lines(const std::vector<std::string>& lines, const std::string& file_name) {
    // The colon ends the name, so for a.yaml the line "a.yaml: bad" is dropped and "a.yaml.yml:
    // bad" is kept. The edited plugin's own errors are reported separately.
    const std::string own = file_name + ":";
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        if (!line.starts_with(own)) kept.push_back(line);
    }
    return kept;
}

Result<RulePreviewResult> preview_rule_plugin(const std::filesystem::path& plugins_dir,
                                              const std::filesystem::path& database_path,
                                              const std::string& file_name, const std::string& content,
                                              PreviewRows& stored) {
    TRY(check_plugin_file_name(file_name));
    // The plugins are compiled on threads of their own while the rows are
    // read: neither needs the other, and reading a large store takes longer
    // than compiling.
    auto edited = std::async(std::launch::async, [&] { return compile_rule_plugin(file_name, content); });
    // Both tasks hold the arguments by reference. A future from std::async waits in its
    // destructor, so neither task outlives them, even when this function is left early.
    auto all = std::async(std::launch::async,
                          [&] { return load_rule_plugins(plugins_dir, UnsavedRulePlugin{file_name, content}); });
    auto rows = stored.current(database_path);
    RulePreviewResult result;
    // Errors in the edited text do not end the preview: the rows are still classified with the
    // plugins that loaded.
    if (auto compiled = edited.get(); !compiled) result.errors = std::move(compiled.error());
    const RulePluginSet set = all.get();
    if (!rows) return std::unexpected(std::move(rows.error()));
    result.otherProblems = rule_problem_lines(set.problems, file_name);
    for (const auto& plugin : set.loaded) result.ruleFiles.push_back(plugin.file_name);
    // Without a database the compile errors and the rule files are still reported; only the row
    // figures stay empty.
    if (!*rows) {
        result.databaseMissing = true;
        return result;
    }
    preview_rows(result, set.loaded, *rows->value());
    return result;
}

Result<RulePreviewResult> preview_rule_plugin(const std::filesystem::path& plugins_dir,
                                              const std::filesystem::path& database_path,
                                              const std::string& file_name, const std::string& content) {
    // Lives for this one call, so the rows are read afresh and their connection closes on return.
    PreviewRows once;
    return preview_rule_plugin(plugins_dir, database_path, file_name, content, once);
}

}  // namespace kz
