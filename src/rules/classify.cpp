/*
 * Decides which classification a stored row gets. classify_row reduces the row to a RuleInput and
 * then takes one of two ways: manual items keep their stored values, and other rows go to
 * match_rules, where the first rule that fits wins. Both ways end in apply_tags, which adds
 * net-worth details and reads the category already set, so it has to run last. The order of the
 * plugins is the order of precedence throughout. Two separate helpers cut a month out of a date
 * and move it.
 */
#include "rules/classify.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kz {
namespace {

// Dereferences the pattern, so callers first test that the rule or tag has one.
bool found_in(const CompiledPattern& pattern, std::string_view text) { return pattern->found_in(text); }

// Reads only the two digits at bytes 8 and 9, so "2026-04-17" gives 17 and anything after them is
// ignored. The rest of the date and the range of the day are not checked.
std::optional<unsigned> day_of(std::string_view date) {
    if (date.size() < 10) return std::nullopt;
    const char a = date[8];
    const char b = date[9];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    return static_cast<unsigned>((a - '0') * 10 + (b - '0'));
}

// Income and expense describe transactions, asset and liability describe balance rows; ignore fits
// both.
bool kind_fits_row(Kind kind, bool is_balance_row) {
    switch (kind) {
        case Kind::Income:
        case Kind::Expense: return !is_balance_row;
        case Kind::Asset:
        case Kind::Liability: return is_balance_row;
        case Kind::Ignore: return true;
    }
    return false;
}

// The comparison is exact and case-sensitive; a missing value or any other word gives none.
std::optional<Kind> manual_item_kind(const std::optional<std::string_view>& stored) {
    if (!stored) return std::nullopt;
    if (*stored == "income") return Kind::Income;
    if (*stored == "expense") return Kind::Expense;
    if (*stored == "asset") return Kind::Asset;
    if (*stored == "liability") return Kind::Liability;
    return std::nullopt;
}

// Conditions a tag does not have are skipped, so a tag without conditions matches. Category and
// subcategory are taken from the classification, not from the row, and a missing one is searched
// as an empty text.
bool tag_matches(const CompiledTag& tag, const RuleInput& input, const Classification& c) {
    if (tag.parser && *tag.parser != input.parser) return false;
    if (tag.description_pattern && !found_in(tag.description_pattern, input.description)) return false;
    if (tag.category_pattern && !found_in(tag.category_pattern, c.category.value_or(std::string()))) return false;
    if (tag.subcategory_pattern && !found_in(tag.subcategory_pattern, c.subcategory.value_or(std::string()))) {
        return false;
    }
    return true;
}

}  // namespace

// The result holds views of the row's texts, so it must not outlive them. A balance row without a
// balance counts as 0, which satisfies neither direction.
RuleInput rule_input_of(const StoredTransaction& row) {
    const bool balance_row = row.row_type == RowType::Balance;
    return RuleInput{
        .description = row.description,
        .parser = row.plugin,
        .date = row.date,
        .amount = balance_row ? row.balance.value_or(0.0) : row.amount,
        .is_balance_row = balance_row,
    };
}

// An empty parser list means the plugin applies to every parser.
bool plugin_applies(const LoadedRulePlugin& plugin, std::string_view parser) {
    const auto& parsers = plugin.plugin.applies_to.parsers;
    return parsers.empty() || std::find(parsers.begin(), parsers.end(), parser) != parsers.end();
}

bool rule_bounds_hold(const CompiledRule& rule, const RuleInput& input) {
    if (!kind_fits_row(rule.kind, input.is_balance_row)) return false;
    // A zero amount is neither in nor out. The negated comparisons, here and for the limits below,
    // also make a NaN amount fail instead of slipping through.
    if (rule.direction == Direction::In && !(input.amount > 0)) return false;
    if (rule.direction == Direction::Out && !(input.amount < 0)) return false;
    // Limits apply to the size without the sign and include their ends: -45 lies within 40 to 50.
    const double size = std::fabs(input.amount);
    if (rule.amount_min && !(size >= *rule.amount_min)) return false;
    if (rule.amount_max && !(size <= *rule.amount_max)) return false;
    if (rule.day_min || rule.day_max) {
        const auto day = day_of(input.date);
        // A rule with a day limit cannot match a row whose date has no readable day.
        if (!day) return false;
        if (rule.day_min && *rule.day_min > *day) return false;
        if (rule.day_max && *rule.day_max < *day) return false;
    }
    return true;
}

Classification classification_of_rule(const LoadedRulePlugin& plugin, std::size_t index) {
    const CompiledRule& rule = plugin.rules[index];
    Classification c;
    c.kind = rule.kind;
    c.type = rule.type;
    c.category = rule.category;
    c.subcategory = rule.subcategory;
    c.description = rule.description;
    // The index counts from 0 but the label from 1, so index 0 is written as "#1". The index must
    // be within the plugin's rules.
    c.rule = fmt::format("{}#{}", plugin.file_name, index + 1);
    c.month_shift = rule.month_shift;
    return c;
}

std::optional<Classification> match_rules(const RulePlugins& plugins, const RuleInput& input) {
    for (const auto& plugin : plugins) {
        if (!plugin_applies(plugin, input.parser)) continue;
        for (std::size_t i = 0; i < plugin.rules.size(); ++i) {
            const CompiledRule& rule = plugin.rules[i];
            // The plain comparisons come first so that the pattern search runs only for rules that
            // could still match.
            if (!rule_bounds_hold(rule, input)) continue;
            if (rule.description_pattern && !found_in(rule.description_pattern, input.description)) continue;
            Classification c = classification_of_rule(plugin, i);
            // Tags are gathered from all plugins that apply to this parser, not only from the one
            // whose rule matched.
            apply_tags(plugins, input, c, false);
            return c;
        }
    }
    return std::nullopt;
}

// Each detail is filled separately. If one tag has only a goal and a later one has a goal and an
// account, the first goal stays, the account comes from the second, and both labels are listed.
// Income, expense and ignored rows are left untouched.
void apply_tags(const RulePlugins& plugins, const RuleInput& input, Classification& classification,
                bool disregard_applies_to) {
    const bool asset = classification.kind == Kind::Asset;
    if (!asset && classification.kind != Kind::Liability) return;
    std::optional<bool> emergency_fund;
    std::optional<std::string> goal;
    std::optional<std::string> account;
    // A liability needs only an account, an asset all three. Stopping then changes nothing, since
    // further tags could set nothing and would not be listed.
    const auto complete = [&] { return account && (!asset || (emergency_fund && goal)); };
    for (const auto& plugin : plugins) {
        if (complete()) break;
        if (!disregard_applies_to && !plugin_applies(plugin, input.parser)) continue;
        for (std::size_t i = 0; i < plugin.tags.size() && !complete(); ++i) {
            const CompiledTag& tag = plugin.tags[i];
            if (!tag_matches(tag, input, classification)) continue;
            // A value once set stays: each comes from the first matching tag
            // that has it, so an earlier false flag outweighs a broader true.
            bool filled = false;
            const auto fill = [&](auto& value, const auto& from) {
                if (value || !from) return;
                value = from;
                filled = true;
            };
            if (asset) {
                fill(emergency_fund, tag.is_emergency_fund);
                fill(goal, tag.goal);
            }
            fill(account, tag.account);
            if (filled) classification.tags.push_back(fmt::format("{} tag#{}", plugin.file_name, i + 1));
        }
    }
    // These three are overwritten even if no tag matched, whereas labels are only appended, so a
    // second call on the same object would list them twice.
    classification.is_emergency_fund = emergency_fund.value_or(false);
    classification.goal = std::move(goal);
    classification.account = std::move(account);
}

// Category and subcategory must be copied before the tags are applied, because tag patterns search
// them. Passing true lets tags count whatever parsers their plugin names.
std::optional<Classification> manual_item_classification(const RulePlugins& plugins, const StoredTransaction& row,
                                                         const RuleInput& input) {
    const auto kind = manual_item_kind(row.kind);
    if (!kind) return std::nullopt;
    Classification c;
    c.kind = *kind;
    c.type = row.type;
    c.category = row.category;
    c.subcategory = row.subcategory;
    c.rule = row.rule.value_or(std::string_view());
    apply_tags(plugins, input, c, true);
    return c;
}

std::optional<Classification> classify_row(const RulePlugins& plugins, const StoredTransaction& row) {
    const RuleInput input = rule_input_of(row);
    // A manual item never falls back to the rules, even when its stored kind is not usable and the
    // result is none.
    if (row.plugin == kManualItemsPlugin) return manual_item_classification(plugins, row, input);
    return match_rules(plugins, input);
}

std::string month_of_date(std::string_view date) {
    if (date.size() < 8) return std::string(date);
    const auto next = static_cast<unsigned char>(date[7]);
    // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would leave
    // half a character.
    if ((next & 0xC0) == 0x80) return std::string(date);
    return std::string(date.substr(0, 7));
}

std::string shift_month(std::string_view month, int months) {
    if (months == 0) return std::string(month);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The exact length and digit tests also guarantee that the conversions below get plain short
    // numbers and cannot throw.
    if (month.size() != 7 || month[4] != '-' || !digits(month.substr(0, 4)) || !digits(month.substr(5, 2))) {
        return std::string(month);
    }
    const int year = std::stoi(std::string(month.substr(0, 4)));
    const int number = std::stoi(std::string(month.substr(5, 2)));
    if (number < 1 || number > 12) return std::string(month);
    // Counts months from year 0 with January as 0. "2026-11" moved by 3 gives 24312 + 10 + 3 =
    // 24325, which is year 2027 and month 2.
    const long total = static_cast<long>(year) * 12 + (number - 1) + months;
    // Rounds down for negative totals as well. For -1, ordinary division would give year 0 and
    // month 0; this gives year -1 and month 12.
    const long new_year = total >= 0 ? total / 12 : -((-total + 11) / 12);
    const long new_month = total - new_year * 12 + 1;
    return fmt::format("{:04}-{:02}", new_year, new_month);
}

}  // namespace kz
