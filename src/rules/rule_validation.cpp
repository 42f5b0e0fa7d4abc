/*
 * Turns plugin text into compiled rules and tags, or into a list of problems. The text is read
 * first; then the plugin level, the rules and the tags are checked in that order, sharing one
 * Problems vector that the helpers append to. Rules and tags are compiled even after a check has
 * failed, so that later problems are still found. Only the test for an empty list at the end
 * decides whether the compiled plugin is handed out or dropped.
 */
#include "rules/rule_validation.h"

#include <fmt/format.h>

#include "app/unicode_text.h"

namespace kz {
namespace {

// Folds absent, empty and white-space-only text into one case, nullopt, so users of the compiled
// form need test only for presence.
std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(trim_white_space(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool is_blank(const std::string& text) { return trim_white_space(text).empty(); }

std::string_view allowed_types(Kind kind) {
    return kind == Kind::Income ? "active | passive" : "essential | non-essential";
}

// The comparison is exact, so the type must already be trimmed and in lower case. Any kind but
// Income is held to the expense words, so check_type asks only for Income and Expense.
bool type_allowed(Kind kind, std::string_view type) {
    if (kind == Kind::Income) return type == "active" || type == "passive";
    return type == "essential" || type == "non-essential";
}

// `type` is the cleaned value from validate_rules, so a blank type arrives here as absent: a
// problem for income and expense, accepted for other kinds.
void check_type(const std::string& prefix, Kind kind, const std::optional<std::string>& type, Problems& problems) {
    const std::string_view kind_word = word_of(kind);
    if (kind == Kind::Income || kind == Kind::Expense) {
        if (!type) {
            problems.push_back(fmt::format("{}.type: required for kind: {} ({})", prefix, kind_word, allowed_types(kind)));
        } else if (!type_allowed(kind, *type)) {
            problems.push_back(fmt::format("{}.type: '{}' isn't valid for kind: {} ({})", prefix, *type, kind_word,
                                           allowed_types(kind)));
        }
    } else if (type) {
        problems.push_back(fmt::format("{}.type: not used with kind: {}; remove it", prefix, kind_word));
    }
}

// Equal bounds pass, and a lone bound is compared with nothing. The day checks are independent, so
// dayMin 40 with dayMax 10 adds two problems: 40 is no day of the month, and 40 is larger than 10.
void check_match_bounds(const std::string& prefix, const RuleMatch& match, Problems& problems) {
    if (match.amount_min && match.amount_max && *match.amount_min > *match.amount_max) {
        problems.push_back(fmt::format("{}.match: amountMin is larger than amountMax", prefix));
    }
    const auto check_day = [&](const std::optional<std::uint32_t>& day, std::string_view key) {
        if (day && (*day < 1 || *day > 31)) {
            problems.push_back(fmt::format("{}.match.{}: a day of the month, 1 to 31", prefix, key));
        }
    };
    check_day(match.day_min, "dayMin");
    check_day(match.day_max, "dayMax");
    if (match.day_min && match.day_max && *match.day_min > *match.day_max) {
        problems.push_back(fmt::format("{}.match: dayMin is larger than dayMax", prefix));
    }
}

// Null comes back both for an absent pattern and for one that fails to compile. Since null means
// no condition, the problem added for the failed one is what keeps its rule or tag from being used
// as if it had no condition.
CompiledPattern optional_pattern(Problems& problems, const std::string& label, const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return compile_checked_regex(problems, label, *text);
}

}  // namespace

CompiledPattern compile_checked_regex(Problems& problems, std::string_view label, const std::string& pattern) {
    auto compiled = Pattern::compile(pattern);
    if (!compiled) {
        problems.push_back(fmt::format("{}: invalid regex: {}", label, compiled.error()));
        return nullptr;
    }
    return std::make_shared<const Pattern>(std::move(*compiled));
}

CompiledRule validate_rules(const Rule& rule, std::size_t number, Problems& problems) {
    const std::string prefix = fmt::format("rules[{}]", number);
    const std::string_view kind_word = word_of(rule.kind);
    // Cleaned before check_type, which compares exact words: " Active " becomes "active" and
    // passes for income.
    std::optional<std::string> type = trimmed_unless_blank(rule.type);
    if (type) type = unicode_lower(*type);

    check_type(prefix, rule.kind, type, problems);
    if (rule.kind != Kind::Ignore && is_blank(rule.category)) {
        problems.push_back(fmt::format("{}.category: required for kind: {}", prefix, kind_word));
    }
    if (rule.is_emergency_fund) {
        problems.push_back(fmt::format("{}.isEmergencyFund: set it in a tag (tags:), not in a rule", prefix));
    }
    if (rule.goal) problems.push_back(fmt::format("{}.goal: set it in a tag (tags:), not in a rule", prefix));
    if (rule.description) {
        if (is_blank(*rule.description)) {
            problems.push_back(fmt::format("{}.description: empty; write the text to show or remove it", prefix));
        } else if (rule.kind == Kind::Ignore) {
            problems.push_back(fmt::format("{}.description: not used with kind: ignore; remove it", prefix));
        }
    }
    CompiledRule compiled;
    // The label extends the rule's prefix, so a bad regex in the second rule is reported under
    // rules[2].match.description.
    compiled.description_pattern =
        optional_pattern(problems, prefix + ".match.description", rule.match.description);
    check_match_bounds(prefix, rule.match, problems);
    const bool counts_in_month = rule.kind == Kind::Income || rule.kind == Kind::Expense;
    if (rule.month && !counts_in_month) {
        problems.push_back(fmt::format("{}.month: only for kind: income or expense; remove it", prefix));
    }

    compiled.kind = rule.kind;
    compiled.type = std::move(type);
    compiled.category = trimmed_unless_blank(rule.category);
    compiled.subcategory = trimmed_unless_blank(rule.subcategory);
    if (rule.description) compiled.description = trim_white_space(*rule.description);
    compiled.direction = rule.match.direction;
    compiled.amount_min = rule.match.amount_min;
    compiled.amount_max = rule.match.amount_max;
    compiled.day_min = rule.match.day_min;
    compiled.day_max = rule.match.day_max;
    // No month gives 0, Next gives 1 and any other value gives -1, so a value added to MonthShift
    // would count as the previous month until it is handled here.
    compiled.month_shift = !rule.month ? 0 : *rule.month == MonthShift::Next ? 1 : -1;
    return compiled;
}

CompiledTag validate_rule_tags(const Tag& tag, std::size_t number, Problems& problems) {
    const std::string prefix = fmt::format("tags[{}]", number);
    if (tag.goal && is_blank(*tag.goal)) {
        problems.push_back(fmt::format("{}.goal: empty; give the Kavero goal's name or remove it", prefix));
    }
    if (tag.account && is_blank(*tag.account)) {
        problems.push_back(fmt::format("{}.account: empty; give the Kavero account's name or remove it", prefix));
    }
    // A blank goal or account still counts as set here, so it yields its own problem above and not
    // this one as well.
    if (!tag.is_emergency_fund && !tag.goal && !tag.account) {
        problems.push_back(fmt::format("{}: set isEmergencyFund, goal and/or account", prefix));
    }
    CompiledTag compiled;
    compiled.description_pattern = optional_pattern(problems, prefix + ".match.description", tag.match.description);
    compiled.category_pattern = optional_pattern(problems, prefix + ".match.category", tag.match.category);
    compiled.subcategory_pattern = optional_pattern(problems, prefix + ".match.subcategory", tag.match.subcategory);
    compiled.is_emergency_fund = tag.is_emergency_fund;
    if (tag.goal) compiled.goal = trim_white_space(*tag.goal);
    if (tag.account) compiled.account = trim_white_space(*tag.account);
    compiled.parser = trimmed_unless_blank(tag.match.parser);
    return compiled;
}

CompiledRulePlugin validate_rule_plugin(std::string_view file_name, RulePlugin plugin) {
    Problems problems;
    // This assignment replaces the whole vector, so it has to come before the checks that append.
    if (plugin.library) problems = validate_library_section(*plugin.library);
    if (is_blank(plugin.name)) problems.push_back("name: required");
    if (plugin.rules.empty() && plugin.tags.empty()) {
        problems.push_back("rules: add at least one rule (or a tag under tags:)");
    }
    std::vector<CompiledRule> rules;
    rules.reserve(plugin.rules.size());
    for (std::size_t i = 0; i < plugin.rules.size(); ++i) rules.push_back(validate_rules(plugin.rules[i], i + 1, problems));
    std::vector<CompiledTag> tags;
    tags.reserve(plugin.tags.size());
    for (std::size_t i = 0; i < plugin.tags.size(); ++i) tags.push_back(validate_rule_tags(plugin.tags[i], i + 1, problems));
    // One problem in any rule or tag rejects the plugin as a whole, including the rules that
    // compiled.
    if (!problems.empty()) return std::unexpected(std::move(problems));
    // The plugin is moved last because the loops above still read its rules and tags.
    return LoadedRulePlugin{std::string(file_name), std::move(plugin), std::move(rules), std::move(tags)};
}

CompiledRulePlugin compile_rule_plugin(std::string_view file_name, std::string_view text) {
    auto plugin = rule_plugin_from_yaml(text);
    if (!plugin) return std::unexpected(Problems{std::move(plugin.error())});
    return validate_rule_plugin(file_name, std::move(*plugin));
}

}  // namespace kz
