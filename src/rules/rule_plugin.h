// The rule-plugin file as written: plugin-level keys, the ordered rules that
// classify stored rows, and the tags that complete net-worth rows. Texts are
// kept exactly as read; checking and normalising happen when a plugin is
// compiled (rule_validation.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_info.h"
#include "records/enums.h"
#include "records/record.h"

namespace kz {

struct AppliesTo {
    std::vector<std::string> parsers;  // parser file names; empty: every statement
};

struct RuleMatch {
    std::optional<std::string> description;  // a pattern searched anywhere
    Direction direction = Direction::Any;
    std::optional<double> amount_min;
    std::optional<double> amount_max;
    std::optional<std::uint32_t> day_min;
    std::optional<std::uint32_t> day_max;
};

struct Rule {
    Kind kind = Kind::Income;
    std::optional<std::string> type;
    std::string category;
    std::optional<std::string> subcategory;
    std::optional<std::string> description;  // the display text
    // Read only so that compiling can refuse them: both belong in a tag.
    std::optional<bool> is_emergency_fund;
    std::optional<std::string> goal;
    std::optional<MonthShift> month;
    RuleMatch match;
};

struct TagMatch {
    std::optional<std::string> description;
    std::optional<std::string> category;
    std::optional<std::string> subcategory;
    std::optional<std::string> parser;
};

struct Tag {
    std::optional<bool> is_emergency_fund;
    std::optional<std::string> goal;
    std::optional<std::string> account;
    TagMatch match;
};

struct RulePlugin {
    std::string name;
    std::string description;
    std::uint32_t version = 1;
    std::int64_t priority = 100;
    AppliesTo applies_to;
    std::vector<Rule> rules;
    std::vector<Tag> tags;
    std::optional<LibraryInfo> library;
};

template <>
struct RecordTraits<AppliesTo> {
    static constexpr std::string_view name = "AppliesTo";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(field("parsers", &AppliesTo::parsers));
};

template <>
struct RecordTraits<RuleMatch> {
    static constexpr std::string_view name = "RuleMatch";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("description", &RuleMatch::description), field("direction", &RuleMatch::direction),
        field("amountMin", &RuleMatch::amount_min), field("amountMax", &RuleMatch::amount_max),
        field("dayMin", &RuleMatch::day_min), field("dayMax", &RuleMatch::day_max));
};

// The interface's JSON leaves a rule's isEmergencyFund and goal out when they
// are absent (so an editor never shows them as settings a rule has), while
// every other absent value is null.
template <>
struct RecordTraits<Rule> {
    static constexpr std::string_view name = "Rule";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("kind", &Rule::kind, kRequired), field("type", &Rule::type), field("category", &Rule::category),
        field("subcategory", &Rule::subcategory), field("description", &Rule::description),
        field("isEmergencyFund", &Rule::is_emergency_fund, kOmitWhenEmpty),
        field("goal", &Rule::goal, kOmitWhenEmpty), field("month", &Rule::month), field("match", &Rule::match));
};

template <>
struct RecordTraits<TagMatch> {
    static constexpr std::string_view name = "TagMatch";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("description", &TagMatch::description), field("category", &TagMatch::category),
        field("subcategory", &TagMatch::subcategory), field("parser", &TagMatch::parser));
};

template <>
struct RecordTraits<Tag> {
    static constexpr std::string_view name = "Tag";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("isEmergencyFund", &Tag::is_emergency_fund), field("goal", &Tag::goal),
        field("account", &Tag::account), field("match", &Tag::match));
};

template <>
struct RecordTraits<RulePlugin> {
    static constexpr std::string_view name = "RulePlugin";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("name", &RulePlugin::name, kRequired), field("description", &RulePlugin::description),
        field("version", &RulePlugin::version), field("priority", &RulePlugin::priority),
        field("appliesTo", &RulePlugin::applies_to), field("rules", &RulePlugin::rules),
        field("tags", &RulePlugin::tags), field("library", &RulePlugin::library));
};

// The whole text as one rule plugin, or the reader's message with its place
// in the text. Nothing is checked beyond what reading needs.
std::expected<RulePlugin, std::string> rule_plugin_from_yaml(std::string_view text);

// The compact JSON object the rule editor shows (the parse_rule_plugin answer).
std::string write_rule_plugin_json(const RulePlugin& plugin);

}  // namespace kz
