// What the rule plugins give one stored row: kind, type, category,
// subcategory, display text, rule label and month shift from the first rule
// that matches (plugins in their loaded order, rules top to bottom), and for
// net-worth rows the emergency-fund flag, goal and account from the tags.
// Nothing here fails; a row no rule matches gets no classification.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule_validation.h"
#include "store/queries.h"

namespace kz {

// The parser name under which manual items are stored.
inline constexpr std::string_view kManualItemsPlugin = "manual-items.yaml";

// A row as rules and tags see it.
struct RuleInput {
    std::string_view description;
    std::string_view parser;
    std::string_view date;
    double amount = 0;  // transaction: signed amount; balance row: its balance or 0
    bool is_balance_row = false;
};

struct Classification {
    Kind kind = Kind::Ignore;
    std::optional<std::string> type;
    std::optional<std::string> category;
    std::optional<std::string> subcategory;
    std::optional<std::string> description;
    std::string rule;  // "{file}#{n}"
    int month_shift = 0;
    bool is_emergency_fund = false;
    std::optional<std::string> goal;
    std::optional<std::string> account;
    std::vector<std::string> tags;  // "{file} tag#{n}" of each tag that set something

    bool operator==(const Classification&) const = default;
};

using RulePlugins = std::vector<LoadedRulePlugin>;

RuleInput rule_input_of(const StoredTransaction& row);

// Every rule tried in order with its own pattern search: the reference that
// the prefiltered Classifier must agree with.
std::optional<Classification> classify_row(const RulePlugins& plugins, const StoredTransaction& row);
std::optional<Classification> match_rules(const RulePlugins& plugins, const RuleInput& input);

// Sets the emergency-fund flag, goal and account of an asset or liability.
void apply_tags(const RulePlugins& plugins, const RuleInput& input, Classification& classification,
                bool disregard_applies_to);

// The first seven bytes of a date text (its YYYY-MM); the whole text when it
// is shorter than eight bytes or the cut would split a character.
std::string month_of_date(std::string_view date);

// "YYYY-MM" moved by `months`; any other text comes back unchanged.
std::string shift_month(std::string_view month, int months);

// Whether a rule's tests other than its description pattern hold.
bool rule_bounds_hold(const CompiledRule& rule, const RuleInput& input);

// Whether a plugin's rules and tags apply to rows read by `parser`.
bool plugin_applies(const LoadedRulePlugin& plugin, std::string_view parser);

// The classification a matching rule gives, before tags.
Classification classification_of_rule(const LoadedRulePlugin& plugin, std::size_t index);

// The classification of a manual item's row from its stored values; none
// unless its stored kind is income, expense, asset or liability.
std::optional<Classification> manual_item_classification(const RulePlugins& plugins, const StoredTransaction& row,
                                                         const RuleInput& input);

}  // namespace kz
