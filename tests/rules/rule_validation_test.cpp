/*
 * Feeds YAML text to compile_rule_plugin and checks either the exact list of problems or the
 * compiled plugin. The table test compares whole lists, so wording, order and the absence of
 * further problems all count. Problems come out in the order of the text's parts: name first, then
 * each rule, then each tag, with items numbered from 1 in the key path. Patterns are tested apart
 * because the end of their message is left open, and text that can't be read at all ends in a
 * single problem. The last test covers what trimming, folding and defaults leave in the compiled
 * form.
 */
#include "rules/rule_validation.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace kz {
namespace {

// Turns both outcomes into one list: an accepted text gives an empty list, so a row that expects
// {} asserts that the text compiles.
Problems problems_of(const std::string& text) {
    auto compiled = compile_rule_plugin("t-rule.yaml", text);
    return compiled ? Problems{} : compiled.error();
}

// Wraps a flow mapping as the sole item under rules:, with a valid name around it. Problems in the
// result therefore stem from the body and carry the path rules[1].
std::string one_rule(const std::string& body) { return "name: T\nrules:\n  - " + body + "\n"; }

TEST(RuleValidation, ProblemLists) {
    struct Case {
        const char* what;
        std::string text;
        // The full list in the order it is reported; empty means the text is accepted.
        Problems expected;
    } const cases[] = {
        {"blank name", "name: '   '\ntags: [{goal: G}]\n", {"name: required"}},
        {"nothing to do", "name: T\n", {"rules: add at least one rule (or a tag under tags:)"}},
        {"tags alone", "name: T\npriority: 3\ntags: [{account: A}]\n", {}},
        {"type folded", one_rule("{kind: expense, type: 'Non-Essential ', category: C}"), {}},
        {"type invalid", one_rule("{kind: expense, type: luxury, category: C}"),
         {"rules[1].type: 'luxury' isn't valid for kind: expense (essential | non-essential)"}},
        {"type missing", one_rule("{kind: income, category: C}"),
         {"rules[1].type: required for kind: income (active | passive)"}},
        {"blank type of an asset", one_rule("{kind: asset, type: '', category: C}"), {}},
        {"type of an asset", one_rule("{kind: asset, type: x, category: C}"),
         {"rules[1].type: not used with kind: asset; remove it"}},
        {"ignore without category", one_rule("{kind: ignore}"), {}},
        {"asset without category", one_rule("{kind: asset}"), {"rules[1].category: required for kind: asset"}},
        {"ignore with display text", one_rule("{kind: ignore, description: Shown}"),
         {"rules[1].description: not used with kind: ignore; remove it"}},
        {"ignore with blank display text", one_rule("{kind: ignore, description: ' '}"),
         {"rules[1].description: empty; write the text to show or remove it"}},
        {"flag in a rule", one_rule("{kind: asset, category: C, isEmergencyFund: false}"),
         {"rules[1].isEmergencyFund: set it in a tag (tags:), not in a rule"}},
        {"goal in a rule", one_rule("{kind: asset, category: C, goal: ''}"),
         {"rules[1].goal: set it in a tag (tags:), not in a rule"}},
        {"day zero", one_rule("{kind: ignore, match: {dayMin: 0}}"), {"rules[1].match.dayMin: a day of the month, 1 to 31"}},
        {"days crossed", one_rule("{kind: ignore, match: {dayMin: 40, dayMax: 5}}"),
         {"rules[1].match.dayMin: a day of the month, 1 to 31", "rules[1].match: dayMin is larger than dayMax"}},
        {"amounts equal", one_rule("{kind: ignore, match: {amountMin: 5, amountMax: 5}}"), {}},
        {"amounts crossed", one_rule("{kind: ignore, match: {amountMin: 6, amountMax: 5}}"),
         {"rules[1].match: amountMin is larger than amountMax"}},
        {"month on income", one_rule("{kind: income, type: active, category: C, month: next}"), {}},
        {"month on ignore", one_rule("{kind: ignore, month: next}"),
         {"rules[1].month: only for kind: income or expense; remove it"}},
        {"tag sets nothing", "name: T\ntags: [{match: {category: x}}]\n", {"tags[1]: set isEmergencyFund, goal and/or account"}},
        {"empty tag item", "name: T\ntags:\n  -\n", {"tags[1]: set isEmergencyFund, goal and/or account"}},
        {"blank goal", "name: T\ntags: [{goal: ' '}]\n", {"tags[1].goal: empty; give the Kavero goal's name or remove it"}},
        {"blank account", "name: T\ntags: [{account: ''}]\n",
         {"tags[1].account: empty; give the Kavero account's name or remove it"}},
        {"every check, in order",
         "name: ''\nrules:\n  - {kind: income, goal: G, isEmergencyFund: true, description: '', month: next, "
         "match: {amountMin: 2, amountMax: 1, dayMax: 32}}\n  - {kind: liability, type: t, month: previous}\n",
         {"name: required", "rules[1].type: required for kind: income (active | passive)",
          "rules[1].category: required for kind: income",
          "rules[1].isEmergencyFund: set it in a tag (tags:), not in a rule",
          "rules[1].goal: set it in a tag (tags:), not in a rule",
          "rules[1].description: empty; write the text to show or remove it",
          "rules[1].match: amountMin is larger than amountMax", "rules[1].match.dayMax: a day of the month, 1 to 31",
          "rules[2].type: not used with kind: liability; remove it", "rules[2].category: required for kind: liability",
          "rules[2].month: only for kind: income or expense; remove it"}},
    };
    // Lists are compared whole, so a new check or a changed order in the validator shows up here.
    // Crossed days are an example: dayMin 40 with dayMax 5 gives the range problem first and then
    // the crossing, as the first does not suppress the second.
    for (const auto& c : cases) EXPECT_EQ(problems_of(c.text), c.expected) << c.what;
}

TEST(RuleValidation, InvalidPatternsNameTheirKeyPath) {
    // RE2 rejects all three broken patterns: an unclosed group, a lookbehind, which it does not
    // support, and an unclosed bracket. The subcategory 'ok' is valid and adds nothing, so three
    // problems remain. The valid first rule has no match, which shows that the path uses the
    // item's own position, rules[2].
    const Problems problems = problems_of(
        "name: T\nrules:\n  - {kind: ignore}\n  - {kind: ignore, match: {description: 'a(b'}}\n"
        "tags:\n  - {goal: G, match: {description: '(?<=x)', category: '[', subcategory: 'ok'}}\n");
    ASSERT_EQ(problems.size(), 3u);
    // rfind with position 0 can only match at the very start, so 0 means the text begins with this
    // prefix. What follows it is the reason for the refusal and is not pinned down.
    EXPECT_EQ(problems[0].rfind("rules[2].match.description: invalid regex: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("tags[1].match.description: invalid regex: ", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2].rfind("tags[1].match.category: invalid regex: ", 0), 0u) << problems[2];
}

TEST(RuleValidation, UnreadableTextIsTheOnlyProblem) {
    // The kind is matched by exact case, unlike the type, where 'Non-Essential ' is accepted. A
    // kind that can't be read stops the work before validation, so no list of rule problems
    // follows.
    const Problems problems = problems_of("name: T\nrules: [{kind: Expense}]\n");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("unknown variant `Expense`", 0), 0u);
    // Empty text also gives one problem, not a separate one for the missing name and the missing
    // rules.
    EXPECT_EQ(problems_of("").size(), 1u);
}

TEST(RuleValidation, CompiledForm) {
    // Values are padded with spaces on purpose: the checks below tell which ones are trimmed,
    // which blank ones vanish and which are kept as written.
    auto loaded = compile_rule_plugin(
        "my-rule.yaml",
        "name: T\nrules:\n  - {kind: expense, type: ' Essential ', category: ' Food ', subcategory: '  ', "
        "description: ' Shop ', month: previous, match: {description: ' x ', direction: out, dayMin: 2}}\n"
        "  - {kind: ignore, category: '  '}\n"
        "tags:\n  - {goal: ' House ', account: ' Bank ', match: {parser: '  '}}\n  - {account: A, match: {parser: ' p.yaml '}}\n");
    // Has to stop the test on failure, since the lines below dereference the result. The streamed
    // error is evaluated only when the assertion fails.
    ASSERT_TRUE(loaded) << loaded.error()[0];
    EXPECT_EQ(loaded->file_name, "my-rule.yaml");
    const CompiledRule& rule = loaded->rules[0];
    EXPECT_EQ(rule.type, "essential");
    EXPECT_EQ(rule.category, "Food");
    // A subcategory of spaces alone ends up absent, not as an empty string.
    EXPECT_FALSE(rule.subcategory);
    EXPECT_EQ(rule.description, "Shop");
    // The month becomes an offset: previous gives -1, and a rule without a month, such as the
    // second one, gives 0.
    EXPECT_EQ(rule.month_shift, -1);
    EXPECT_EQ(rule.direction, Direction::Out);
    EXPECT_EQ(rule.day_min, 2u);
    ASSERT_TRUE(rule.description_pattern);
    EXPECT_EQ(rule.description_pattern->unicode_engine().pattern(), " x ");  // never trimmed
    // A blank category on an ignore rule is no problem; it is dropped like the blank subcategory.
    EXPECT_FALSE(loaded->rules[1].category);
    EXPECT_EQ(loaded->rules[1].month_shift, 0);
    EXPECT_EQ(loaded->tags[0].goal, "House");
    EXPECT_EQ(loaded->tags[0].account, "Bank");
    // The blank parser counts as not given, while ' p.yaml ' in the second tag is kept without its
    // spaces.
    EXPECT_FALSE(loaded->tags[0].parser);
    EXPECT_EQ(loaded->tags[1].parser, "p.yaml");
}

}  // namespace
}  // namespace kz
