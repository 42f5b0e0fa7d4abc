// Checking a rule plugin and compiling it into the form classification runs.
// Every check runs and every problem is listed, each beginning with the key
// path it speaks of ("name:", "rules[2].match.description:", "tags[1]:");
// only a plugin without problems is compiled.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/pattern.h"
#include "records/enums.h"
#include "rules/rule_plugin.h"

namespace kz {

using Problems = std::vector<std::string>;
// Compiled once per plugin load and shared by copies of the plugin. Rule and
// tag patterns are compiled as parser patterns are, so \d, \s and \w have
// the same Unicode meaning in both kinds of plugin.
using CompiledPattern = std::shared_ptr<const Pattern>;

struct CompiledRule {
    Kind kind = Kind::Income;
    std::optional<std::string> type;         // trimmed, lower case
    std::optional<std::string> category;     // trimmed; absent when blank
    std::optional<std::string> subcategory;  // trimmed; absent when blank
    std::optional<std::string> description;  // trimmed display text
    CompiledPattern description_pattern;     // null: no condition
    Direction direction = Direction::Any;
    std::optional<double> amount_min;
    std::optional<double> amount_max;
    std::optional<std::uint32_t> day_min;
    std::optional<std::uint32_t> day_max;
    int month_shift = 0;  // +1 next, -1 previous
};

struct CompiledTag {
    std::optional<bool> is_emergency_fund;
    std::optional<std::string> goal;
    std::optional<std::string> account;
    std::optional<std::string> parser;  // trimmed; absent when blank
    CompiledPattern description_pattern;
    CompiledPattern category_pattern;
    CompiledPattern subcategory_pattern;
};

struct LoadedRulePlugin {
    std::string file_name;
    RulePlugin plugin;
    std::vector<CompiledRule> rules;
    std::vector<CompiledTag> tags;
};

using CompiledRulePlugin = std::expected<LoadedRulePlugin, Problems>;

// Reads and checks a plugin text. A text that does not read gives exactly one
// problem, the reader's message.
CompiledRulePlugin compile_rule_plugin(std::string_view file_name, std::string_view text);

// Checks a plugin that was read; the plugin moves into the result.
CompiledRulePlugin validate_rule_plugin(std::string_view file_name, RulePlugin plugin);

// One rule (numbered from 1) or tag: its compiled form, its problems appended.
CompiledRule validate_rules(const Rule& rule, std::size_t number, Problems& problems);
CompiledTag validate_rule_tags(const Tag& tag, std::size_t number, Problems& problems);

// The pattern exactly as written, compiled like a parser pattern; on failure
// one problem "{label}: invalid regex: {reason}" and null.
CompiledPattern compile_checked_regex(Problems& problems, std::string_view label, const std::string& pattern);

}  // namespace kz
