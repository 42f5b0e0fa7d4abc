/*
 * Covers the step between YAML text and the plugin record, and from there to JSON. Reading fills
 * in defaults, keeps texts unchanged and refuses unknown keys, unknown words and duplicates with a
 * message. It does not judge whether a plugin makes sense: a plugin without rules or a rule
 * without a category reads fine. The JSON tests go through the reader first, so they depend on it
 * accepting their input.
 */
#include "rules/rule_plugin.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// Searching backwards from position 0 can match at the very start and nowhere else. An empty start
// matches any text.
bool starts_with(const std::string& text, std::string_view start) { return text.rfind(start, 0) == 0; }

TEST(RulePluginRead, DefaultsAndEmptyRecords) {
    auto plugin = rule_plugin_from_yaml("name: Only a name\n");
    ASSERT_TRUE(plugin) << plugin.error();
    EXPECT_EQ(plugin->version, 1u);
    EXPECT_EQ(plugin->priority, 100);
    EXPECT_TRUE(plugin->applies_to.parsers.empty());
    EXPECT_TRUE(plugin->rules.empty());
    EXPECT_TRUE(plugin->tags.empty());
    EXPECT_FALSE(plugin->library);

    // The three rules leave out match, give it as {} and give it as null; all must read as the
    // same unrestricted match. The bare dash under tags is a null entry and becomes a tag with
    // nothing set.
    auto rules = rule_plugin_from_yaml(
        "name: x\npriority: -5\nrules:\n  - kind: expense\n  - kind: ignore\n    match: {}\n  - kind: asset\n    match:\n"
        "tags:\n  -\n  - goal: Retirement\n  - isEmergencyFund: false\n    match:\n");
    ASSERT_TRUE(rules) << rules.error();
    EXPECT_EQ(rules->priority, -5);
    ASSERT_EQ(rules->rules.size(), 3u);
    for (const auto& rule : rules->rules) {
        EXPECT_EQ(rule.match.direction, Direction::Any);
        EXPECT_FALSE(rule.match.description);
        EXPECT_FALSE(rule.month);
    }
    ASSERT_EQ(rules->tags.size(), 3u);
    // Tests whether the optionals hold a value, not what the value is. An unset emergency fund
    // flag is different from one written as false, which the third tag has.
    EXPECT_FALSE(rules->tags[0].goal || rules->tags[0].account || rules->tags[0].is_emergency_fund);
    EXPECT_EQ(rules->tags[1].goal, "Retirement");
    EXPECT_EQ(rules->tags[2].is_emergency_fund, false);
}

// Surrounding spaces survive in names, types and parser names, so code that compares these texts
// sees them exactly as typed.
TEST(RulePluginRead, TextsStayAsWritten) {
    auto plugin = rule_plugin_from_yaml(
        "name: ' x '\nrules:\n  - kind: expense\n    type: ' Essential '\n    month: previous\n"
        "tags:\n  - account: A\n    match: {parser: ' a-parser.yaml '}\n");
    ASSERT_TRUE(plugin) << plugin.error();
    EXPECT_EQ(plugin->name, " x ");
    EXPECT_EQ(plugin->rules[0].type, " Essential ");
    EXPECT_EQ(plugin->rules[0].month, MonthShift::Previous);
    EXPECT_EQ(plugin->tags[0].match.parser, " a-parser.yaml ");
}

// Refusal happens at the first level that does not fit, and the message names the offending key or
// word. Keys and words are case-sensitive: Match, Expense and Next are refused where match,
// expense and next are accepted. A null, an empty text and a lone comment all count as a record
// without a name.
TEST(RulePluginRead, Refusals) {
    struct Case {
        const char* what;
        const char* text;
        // The expected beginning of the message. Left empty where the wording is not pinned and
        // being refused is enough.
        const char* message_start;
    } const cases[] = {
        {"only a null", "~\n", "missing field `name`"},
        {"an empty text", "", "missing field `name`"},
        {"only a comment", "# nothing yet\n", "missing field `name`"},
        {"capitalised kind", "name: x\nrules:\n  - kind: Expense\n",
         "unknown variant `Expense`, expected one of income, expense, asset, liability, ignore"},
        {"capitalised key", "name: x\nrules:\n  - kind: expense\n    Match: {}\n",
         "unknown field `Match`, expected one of kind, type, category, subcategory, description, isEmergencyFund, "
         "goal, month, match"},
        {"match key", "name: x\nrules:\n  - kind: expense\n    match: {amountmin: 1}\n",
         "unknown field `amountmin`, expected one of description, direction, amountMin, amountMax, dayMin, dayMax"},
        {"tag key", "name: x\ntags:\n  - goals: House\n",
         "unknown field `goals`, expected one of isEmergencyFund, goal, account, match"},
        {"tag match key", "name: x\ntags:\n  - goal: House\n    match: {categories: x}\n",
         "unknown field `categories`, expected one of description, category, subcategory, parser"},
        {"plugin key", "name: x\nrule: []\n",
         "unknown field `rule`, expected one of name, description, version, priority, appliesTo, rules, tags, library"},
        {"library key", "name: x\nlibrary: {statementtype: x}\n", "unknown field `statementtype`"},
        {"author key", "name: x\nlibrary: {author: {name: a, url: b}}\n", "unknown field `url`"},
        {"twice", "name: x\ntags:\n  - account: A\n    account: B\n", "duplicate mapping key: account"},
        {"negative version", "name: x\nversion: -1\n", ""},
        {"negative day", "name: x\nrules:\n  - kind: income\n    match: {dayMin: -1}\n", ""},
        {"missing kind", "name: x\nrules:\n  - category: x\n", "missing field `kind`"},
        {"month word", "name: x\nrules:\n  - kind: income\n    month: Next\n", "unknown variant `Next`"},
    };
    for (const auto& c : cases) {
        auto plugin = rule_plugin_from_yaml(c.text);
        ASSERT_FALSE(plugin) << c.what;
        EXPECT_TRUE(starts_with(plugin.error(), c.message_start)) << c.what << ": " << plugin.error();
    }
}

// The input lists its keys in reverse to show that the output order is fixed. In a rule,
// isEmergencyFund and goal are left out when unset, as in the first rule, but written when set,
// even as false or an empty text. Other unset fields become null, except category, which becomes
// an empty text. Tags differ from rules: their unset fields are written as null. A NaN amount has
// no JSON form and turns into null, while 500 is written as 500.0.
TEST(RulePluginJson, KeysInOrderWithNullsAndOmissions) {
    auto plugin = rule_plugin_from_yaml(
        "tags:\n  - match: {category: '^FD$'}\n    isEmergencyFund: true\n"
        "rules:\n  - match: {dayMax: 5, direction: out}\n    kind: expense\n    category: Food\n"
        "  - kind: income\n    isEmergencyFund: false\n    goal: ''\n    month: previous\n    match: {amountMin: .nan, amountMax: 500}\n"
        "priority: -5\nname: P\n");
    ASSERT_TRUE(plugin) << plugin.error();
    EXPECT_EQ(write_rule_plugin_json(*plugin),
              R"({"name":"P","description":"","version":1,"priority":-5,"appliesTo":{"parsers":[]},"rules":[)"
              R"({"kind":"expense","type":null,"category":"Food","subcategory":null,"description":null,"month":null,)"
              R"("match":{"description":null,"direction":"out","amountMin":null,"amountMax":null,"dayMin":null,"dayMax":5}},)"
              R"({"kind":"income","type":null,"category":"","subcategory":null,"description":null,)"
              R"("isEmergencyFund":false,"goal":"","month":"previous",)"
              R"("match":{"description":null,"direction":"any","amountMin":null,"amountMax":500.0,"dayMin":null,"dayMax":null}}],)"
              R"("tags":[{"isEmergencyFund":true,"goal":null,"account":null,)"
              R"("match":{"description":null,"category":"^FD$","subcategory":null,"parser":null}}],"library":null})");
}

// The empty link disappears just like fields that were never given. An empty library block still
// gives {}, which keeps it distinct from the null written when the plugin has no library at all.
TEST(RulePluginJson, LibraryBlockLeavesOutEmptyFields) {
    auto plugin = rule_plugin_from_yaml(
        "name: P\ntags: [{goal: G}]\nlibrary:\n  country: Global\n  author: {name: Ana, link: ''}\n");
    ASSERT_TRUE(plugin) << plugin.error();
    const std::string json = write_rule_plugin_json(*plugin);
    EXPECT_NE(json.find(R"("library":{"country":"Global","author":{"name":"Ana"}})"), std::string::npos) << json;

    auto empty = rule_plugin_from_yaml("name: P\nlibrary: {}\n");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_NE(write_rule_plugin_json(*empty).find(R"("library":{})"), std::string::npos);
}

}  // namespace
}  // namespace kz
