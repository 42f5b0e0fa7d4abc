/*
 * Checks how rule plugins classify stored rows: which rule wins, what its tests accept, what the
 * classification contains and which tags are added. Tests compile plugins from YAML text with
 * `plugins_of`, build rows with `transaction` or `balance_row`, and mostly go through
 * `classify_both`, which requires `classify_row` and the prefiltered `Classifier` to agree. The
 * last tests do the same in bulk, with generated rules and rows, and also check `classify_rows` on
 * a whole set. Rows only view their texts, so the helpers must keep those alive.
 */
#include "rules/classify.h"

#include <gtest/gtest.h>

#include "rules/load_rule_plugins.h"
#include "rules/prefilter.h"

namespace kz {
namespace {

// Takes pairs of file name and YAML text. A plugin that does not compile fails the test and is
// left out, so a test that indexes into the result should check its size first.
RulePlugins plugins_of(std::vector<std::pair<std::string, std::string>> files) {
    RulePlugins plugins;
    for (const auto& [name, text] : files) {
        auto loaded = compile_rule_plugin(name, text);
        EXPECT_TRUE(loaded) << name << ": " << (loaded ? "" : loaded.error()[0]);
        if (loaded) plugins.push_back(std::move(*loaded));
    }
    // Sorting makes the order in which a test lists its files irrelevant. The search takes plugins
    // in the order it is given, so without this step the first match could be a different rule.
    sort_rule_plugins(plugins);
    return plugins;
}

// Rows view their texts; these stay for the whole test program.
std::string_view kept(std::string_view text) {
    static TextArena texts;
    return texts.keep(text);
}

// A transaction row; a negative amount is money out. The default date falls on day 5 and the
// default parser is the one that some plugins name in `appliesTo`.
StoredTransaction transaction(std::string_view description, double amount, std::string_view date = "2024-03-05",
                              std::string_view parser = "a-parser.yaml") {
    StoredTransaction row;
    row.description = kept(description);
    row.amount = amount;
    row.date = kept(date);
    row.plugin = kept(parser);
    return row;
}

// A balance row carries its figure in `balance`, and the amount stays 0. A rule that looked at the
// amount by mistake would therefore see neither money in nor money out. `std::nullopt` gives a row
// whose balance is missing.
StoredTransaction balance_row(std::string_view description, std::optional<double> balance,
                              std::string_view parser = "a-parser.yaml") {
    StoredTransaction row = transaction(description, 0, "2024-03-31", parser);
    row.row_type = RowType::Balance;
    row.balance = balance;
    return row;
}

// Both ways of classifying must agree on every row; the tests check the
// reference and the prefiltered classifier together.
std::optional<Classification> classify_both(const RulePlugins& plugins, const StoredTransaction& row) {
    auto reference = classify_row(plugins, row);
    // Built anew for each row, which is slow but keeps the checks independent. The bulk tests
    // below use one classifier for many rows.
    Classifier classifier(plugins);
    EXPECT_EQ(classifier.classify(row), reference) << row.description;
    return reference;
}

// Names the winning rule as file name, `#` and the rule's position in its file, counted from 1.
// "none" means that no classification came back, which differs from an ignore rule: that one has a
// name like the others.
std::string rule_of(const RulePlugins& plugins, const StoredTransaction& row) {
    auto c = classify_both(plugins, row);
    return c ? c->rule : "none";
}

TEST(Classify, FirstMatchInPluginOrderWins) {
    const auto plugins = plugins_of({
        {"b-rule.yaml", "name: B\nrules:\n  - {kind: expense, type: essential, category: Exact, match: {description: '^GROCER UPI$'}}\n"},
        {"a-rule.yaml",
         "name: A\nrules:\n  - {kind: ignore, match: {description: nothing}}\n"
         "  - {kind: expense, type: essential, category: Upper, match: {description: GROCER}}\n"
         "  - {kind: expense, type: essential, category: Lower, match: {description: GROCER}}\n"},
        {"z-rule.yaml", "name: Z\npriority: 5\nrules:\n  - {kind: income, type: active, category: Z, match: {description: salary}}\n"},
    });
    ASSERT_EQ(plugins.size(), 3u);
    // Listed last but sorted first, because its priority is above that of the two plugins without
    // one. Those two follow by file name, a before b.
    EXPECT_EQ(plugins[0].file_name, "z-rule.yaml");
    // Order decides, not how closely a pattern fits: the anchored pattern in b-rule.yaml comes too
    // late. The third rule of a-rule.yaml has the same pattern as the second and is not reached
    // either.
    EXPECT_EQ(rule_of(plugins, transaction("GROCER UPI", -5)), "a-rule.yaml#2");
    EXPECT_EQ(rule_of(plugins, transaction("salary", 5)), "z-rule.yaml#1");
    // An ignore rule wins like any other and returns a classification that names it.
    EXPECT_EQ(rule_of(plugins, transaction("nothing here", 5)), "a-rule.yaml#1");
    EXPECT_EQ(rule_of(plugins, transaction("other", 5)), "none");
}

TEST(Classify, RuleTests) {
    // Most patterns are anchored to a word of their own, so when the test beside it fails, no
    // later rule steps in and the result is "none". The exceptions are deliberate: the two grocer
    // rules differ in case folding, and the two `kind` rules share a pattern so that the type of
    // the row must choose between expense and asset.
    const auto plugins = plugins_of({{"personal-rule.yaml",
                                      "name: P\nrules:\n"
                                      "  - {kind: ignore, match: {description: '^out$', direction: out}}\n"
                                      "  - {kind: ignore, match: {description: '^in$', direction: in}}\n"
                                      "  - {kind: ignore, match: {description: '^any$'}}\n"
                                      "  - {kind: ignore, match: {description: '^500$', amountMin: 500, amountMax: 500}}\n"
                                      "  - {kind: ignore, match: {description: '^min$', amountMin: 1}}\n"
                                      "  - {kind: ignore, match: {description: '^max$', amountMax: 1}}\n"
                                      "  - {kind: ignore, match: {description: '^d5$', dayMin: 5}}\n"
                                      "  - {kind: ignore, match: {description: '^d6$', dayMin: 6}}\n"
                                      "  - {kind: ignore, match: {description: '^to5$', dayMax: 5}}\n"
                                      "  - {kind: ignore, match: {description: grocer}}\n"
                                      "  - {kind: ignore, match: {description: '(?i)grocer'}}\n"
                                      "  - {kind: expense, type: essential, category: T, match: {description: '^kind$'}}\n"
                                      "  - {kind: asset, category: B, match: {description: '^kind$'}}\n"}});
    // Amounts are compared without their sign: -500 meets both bounds of 500, while -500.01 counts
    // as 500.01 and exceeds the upper one. A missing balance counts as 0, so it fails `amountMin:
    // 1` but meets `amountMax: 1`. A date not in the full form, such as 2024-3-5, has no day and
    // fails a rule that asks for one.
    struct Case {
        const char* what;
        StoredTransaction row;
        const char* rule;
    } const cases[] = {
        {"out needs money out", transaction("out", -1), "personal-rule.yaml#1"},
        {"out refuses money in", transaction("out", 1), "none"},
        {"in needs money in", transaction("in", 1), "personal-rule.yaml#2"},
        {"zero is neither in", transaction("in", 0), "none"},
        {"zero is neither out", transaction("out", 0), "none"},
        {"zero matches any", transaction("any", 0), "personal-rule.yaml#3"},
        {"out on a negative balance", balance_row("out", -20), "personal-rule.yaml#1"},
        {"in on a missing balance", balance_row("in", std::nullopt), "none"},
        {"sign ignored, bounds inclusive", transaction("500", -500), "personal-rule.yaml#4"},
        {"just over the bound", transaction("500", -500.01), "none"},
        {"missing balance is 0 for amountMin", balance_row("min", std::nullopt), "none"},
        {"missing balance is 0 for amountMax", balance_row("max", std::nullopt), "personal-rule.yaml#6"},
        {"day 5 meets dayMin 5", transaction("d5", 1, "2024-03-05"), "personal-rule.yaml#7"},
        {"day 5 fails dayMin 6", transaction("d6", 1, "2024-03-05"), "none"},
        {"day 31 fails dayMax 5", transaction("to5", 1, "2024-03-31"), "none"},
        {"short date has no day", transaction("d5", 1, "2024-3-5"), "none"},
        {"letters are no day", transaction("d5", 1, "2024-03-xx"), "none"},
        {"case counts", transaction("GROCER UPI", 1), "personal-rule.yaml#11"},
        {"lower case", transaction("grocer", 1), "personal-rule.yaml#10"},
        {"expense on a transaction", transaction("kind", -1), "personal-rule.yaml#12"},
        {"asset on a balance row", balance_row("kind", 5), "personal-rule.yaml#13"},
    };
    for (const auto& c : cases) EXPECT_EQ(rule_of(plugins, c.row), c.rule) << c.what;
}

// Rule and tag patterns give \d, \s and \w the Unicode meaning that parser
// patterns give them, on descriptions of ASCII characters only and on others.
TEST(Classify, PatternClassesAreUnicode) {
    // The asset rule has no `match`, so it takes balance rows whatever their description. Its
    // category starts with a letter outside ASCII, and the tag below has a `\w` pattern on the
    // category, so tag patterns are tested for Unicode as well.
    const auto plugins = plugins_of({{"shops-rule.yaml", R"(name: Shops
rules:
  - {kind: expense, type: essential, category: Food, match: {description: '^\w+ Supermarkt$'}}
  - {kind: expense, type: essential, category: Energy, match: {description: '^\w+\sEnergi'}}
  - {kind: expense, type: essential, category: Ref, match: {description: 'REF \d{3}$'}}
  - {kind: expense, type: essential, category: Other, match: {description: '^\W'}}
  - {kind: asset, category: Épargne}
tags:
  - {account: Sparkonto, match: {category: '^\w+$', description: '\S+\s\d'}}
)"}});
    // With the hyphen, `^\w+` stops after the first name and finds no space there, so the rule
    // fails. The first letter of the text that expects "none" is a word character, and so `^\W`
    // must not match it; the euro sign is none, and does.
    struct Case {
        const char* what;
        StoredTransaction row;
        const char* rule;
    } const cases[] = {
        {"letters outside ASCII are word characters", transaction("M\u00fcller Supermarkt", -5), "shops-rule.yaml#1"},
        {"as are ASCII letters", transaction("Aldi Supermarkt", -5), "shops-rule.yaml#1"},
        {"a hyphen is not", transaction("M\u00fcller-L\u00fcdenscheid Supermarkt", -5), "none"},
        {"a first letter outside ASCII", transaction("\u00d8rsted Energi A/S", -5), "shops-rule.yaml#2"},
        {"a no-break space is white space", transaction("Vattenfall\u00a0Energi", -5), "shops-rule.yaml#2"},
        {"Arabic-Indic digits are digits", transaction("REF \u0661\u0662\u0663", -5), "shops-rule.yaml#3"},
        {"ASCII digits", transaction("REF 123", -5), "shops-rule.yaml#3"},
        {"a letter is no \\W", transaction("\u00c9lectricit\u00e9", -5), "none"},
        {"a sign is", transaction("\u20ac 5", -5), "shops-rule.yaml#4"},
    };
    for (const auto& c : cases) EXPECT_EQ(rule_of(plugins, c.row), c.rule) << c.what;

    // The description has a no-break space and an Arabic-Indic digit, so the tag's `\S+\s\d`
    // matches only if both classes cover Unicode.
    const auto tagged = classify_both(plugins, balance_row("Livret\u00a0\u0662", 5));
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->account, "Sparkonto");
    // The asset rule still matches, so there is a classification to look into, but a hyphen is no
    // white space and the tag stays away.
    EXPECT_EQ(classify_both(plugins, balance_row("Livret-2", 5))->account, std::nullopt);
}

TEST(Classify, ClassificationFromRule) {
    // The two ignore rules in front do not match, yet they count, which makes the winning rule
    // number 3. Several values have spaces around them, and the type has a capital.
    const auto plugins = plugins_of({{"personal-rule.yaml",
                                      "name: P\nrules:\n  - {kind: ignore, match: {description: x}}\n"
                                      "  - {kind: ignore, match: {description: y}}\n"
                                      "  - {kind: income, type: ' Active', category: ' Salary ', subcategory: Main, "
                                      "description: ' Pay ', month: next, match: {description: SALARY}}\n"}});
    const auto c = classify_both(plugins, transaction("SALARY DEC", 100, "2025-12-28"));
    ASSERT_TRUE(c);
    // Comparing whole objects also checks the fields not set here, such as goal, account and tags,
    // which must stay at their defaults. The expected texts are trimmed, and ' Active' becomes
    // "active"; the category keeps its capital.
    Classification expected;
    expected.kind = Kind::Income;
    expected.type = "active";
    expected.category = "Salary";
    expected.subcategory = "Main";
    expected.description = "Pay";
    expected.rule = "personal-rule.yaml#3";
    expected.month_shift = 1;
    EXPECT_EQ(*c, expected);
    // The first seven characters are the month, 2025-12; `month: next` gives a shift of 1, which
    // carries over into the next year.
    EXPECT_EQ(shift_month(std::string_view("2025-12-28").substr(0, 7), c->month_shift), "2026-01");
}

TEST(Classify, AppliesTo) {
    const auto plugins = plugins_of({{"only-a-rule.yaml",
                                      "name: A\nappliesTo: {parsers: [a-parser.yaml]}\n"
                                      "rules:\n  - {kind: asset, category: Savings}\n"
                                      "tags:\n  - {account: Bank A}\n"},
                                     {"other-rule.yaml", "name: O\nrules:\n  - {kind: asset, category: Other}\n"}});
    EXPECT_EQ(rule_of(plugins, balance_row("S", 5, "a-parser.yaml")), "only-a-rule.yaml#1");
    // Another parser's row passes over the whole first plugin, so the asset rule of the second one
    // wins although its file sorts later.
    const auto other = classify_both(plugins, balance_row("S", 5, "b-parser.yaml"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->rule, "other-rule.yaml#1");
    EXPECT_FALSE(other->account);  // the tags are limited like the rules

    StoredTransaction manual = balance_row("Gold", 10, std::string(kManualItemsPlugin));
    // A manual item brings its own kind and category, and these make the classification; the asset
    // rule of the second plugin would otherwise match this row too.
    manual.kind = "asset";
    manual.category = "Gold";
    const auto item = classify_both(plugins, manual);
    ASSERT_TRUE(item);
    // The row names no rule, so the classification has an empty one instead of the name of a
    // plugin rule.
    EXPECT_EQ(item->rule, "");
    EXPECT_EQ(item->account, "Bank A");  // tags of every plugin apply to manual items
}

TEST(Classify, ManualItems) {
    // The only rule ignores whatever it is given. If manual items went through the rules, the
    // result would be of kind ignore and would carry the name of that rule.
    const auto plugins = plugins_of({{"tags-rule.yaml",
                                      "name: T\nrules:\n  - {kind: ignore}\n"
                                      "tags:\n  - {goal: Retirement, match: {parser: manual-items.yaml}}\n"}});
    StoredTransaction row = balance_row("PPF", 100, "manual-items.yaml");
    row.kind = "asset";
    row.type = "t";
    row.category = "PPF";
    row.rule = "manual:ppf";
    // Kind, type, category and rule come from the row. The tag is added afterwards, and its
    // pattern is matched against the name of the parser.
    const auto c = classify_both(plugins, row);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, Kind::Asset);
    EXPECT_EQ(c->type, "t");
    EXPECT_EQ(c->rule, "manual:ppf");
    EXPECT_FALSE(c->description);
    EXPECT_EQ(c->month_shift, 0);
    EXPECT_EQ(c->goal, "Retirement");
    EXPECT_EQ(c->tags, std::vector<std::string>{"tags-rule.yaml tag#1"});

    // A manual item without a usable kind gets no classification. "Asset" is among the refused
    // ones because the kind is compared by exact case.
    for (std::optional<std::string> kind : {std::optional<std::string>("ignore"), std::optional<std::string>("Asset"),
                                            std::optional<std::string>()}) {
        row.kind = kind;
        EXPECT_FALSE(classify_both(plugins, row)) << kind.value_or("none");  // the ignore rule is never tried
    }
}

TEST(Classify, TagsFieldByField) {
    // Tags add up: they are tried in order, and each field keeps the first value given to it. The
    // second tag has no `match` and applies to assets of any category. The fourth wants an empty
    // category, which no row in the table has on an asset.
    const auto plugins = plugins_of({
        {"personal-rule.yaml",
         "name: P\nrules:\n  - {kind: asset, category: FD, match: {description: '^FD'}}\n"
         "  - {kind: asset, category: Other, match: {description: '^OTHER'}}\n"
         "  - {kind: liability, category: Card, match: {description: '^CARD'}}\n"
         "  - {kind: income, type: active, category: FD, match: {description: '^INCOME'}}\n"
         "  - {kind: ignore, category: ''}\n"
         "tags:\n  - {isEmergencyFund: false, match: {category: '^FD$'}}\n"
         "  - {isEmergencyFund: true, goal: House}\n"
         "  - {account: Bank, goal: Car, match: {description: 'FD|CARD'}}\n"
         "  - {goal: Boat, match: {category: '^$'}}\n"},
    });
    // For "FD 1", tag 1 sets the flag to false, so tag 2 can add only the goal House; tag 3 then
    // finds the goal taken and adds only the account. Each of them contributed something, so all
    // three are listed. The income row has category FD as well, but its kind takes no tags.
    struct Case {
        const char* what;
        StoredTransaction row;
        bool emergency;
        std::optional<std::string> goal;
        std::optional<std::string> account;
        std::vector<std::string> tags;
    } const cases[] = {
        {"earlier false settles the flag", balance_row("FD 1", 5), false, "House", "Bank",
         {"personal-rule.yaml tag#1", "personal-rule.yaml tag#2", "personal-rule.yaml tag#3"}},
        {"broad tag", balance_row("OTHER", 5), true, "House", std::nullopt, {"personal-rule.yaml tag#2"}},
        {"liability takes only the account", balance_row("CARD", -5), false, std::nullopt, "Bank",
         {"personal-rule.yaml tag#3"}},
        {"no tag for income", transaction("INCOME", 5), false, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto got = classify_both(plugins, c.row);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->is_emergency_fund, c.emergency) << c.what;
        EXPECT_EQ(got->goal, c.goal) << c.what;
        EXPECT_EQ(got->account, c.account) << c.what;
        EXPECT_EQ(got->tags, c.tags) << c.what;
    }

    // A pattern that can match the empty text also tags an asset without a category.
    const auto plain = plugins_of({{"p-rule.yaml",
                                    "name: P\nrules:\n  - {kind: asset, category: x, match: {description: NEVER}}\n"
                                    "  - {kind: ignore}\n"
                                    "tags:\n  - {goal: Boat, match: {category: '^$'}}\n  - {account: A, match: {subcategory: '.*'}}\n"}});
    // `apply_tags` is called directly here, on a classification made by hand, because the case
    // needs an asset whose category was not set.
    RuleInput input{.description = "x", .parser = "a", .date = "2024-01-01", .amount = 1, .is_balance_row = true};
    Classification c;
    c.kind = Kind::Asset;
    apply_tags(plain, input, c, false);
    // An unset category or subcategory is matched as the empty text, so both `^$` and `.*` apply,
    // and both tags are listed.
    EXPECT_EQ(c.goal, "Boat");
    EXPECT_EQ(c.account, "A");
    EXPECT_EQ(c.tags, (std::vector<std::string>{"p-rule.yaml tag#1", "p-rule.yaml tag#2"}));
}

TEST(Classify, TagsStopOnceEverythingIsSet) {
    // The second plugin has tags but no rules. Its tag can still reach a row that a rule of the
    // first plugin classified, so the account depends on the order of the plugins.
    const auto plugins = plugins_of({{"a-rule.yaml",
                                      "name: A\nrules:\n  - {kind: liability, category: L}\n"
                                      "tags:\n  - {goal: G}\n  - {isEmergencyFund: true}\n  - {account: First}\n"},
                                     {"b-rule.yaml", "name: B\ntags:\n  - {account: Second}\n"}});
    const auto c = classify_both(plugins, balance_row("loan", -1));
    ASSERT_TRUE(c);
    // The account is the one field a liability takes, so once it is set the later tag has nothing
    // left to add.
    EXPECT_EQ(c->account, "First");
    // Tags with only a goal or only the flag match a liability but leave no label.
    EXPECT_EQ(c->tags, std::vector<std::string>{"a-rule.yaml tag#3"});
}

TEST(Classify, ShiftMonth) {
    // Shifts may cross several years: March 2025 is month 2025*12 + 2 = 24302 counted from year 0,
    // and 25 more give 24327 = 2027*12 + 3, which is April 2027. Going back 27 gives 24275 =
    // 2022*12 + 11, December 2022. A text that is not four digits, a hyphen and a month from 01 to
    // 12 comes back unchanged.
    struct Case {
        const char* month;
        int shift;
        const char* expected;
    } const cases[] = {
        {"2025-12", 1, "2026-01"}, {"2025-01", -1, "2024-12"}, {"2025-03", 0, "2025-03"}, {"2025-03", 25, "2027-04"},
        {"2025-03", -27, "2022-12"}, {"0000-01", 0, "0000-01"}, {"2025-13", 1, "2025-13"}, {"2025-3", 1, "2025-3"},
        {"2025/03", 1, "2025/03"}, {"", 1, ""}, {"2025-00", 1, "2025-00"}, {"20x5-03", 1, "20x5-03"},
    };
    for (const auto& c : cases) EXPECT_EQ(shift_month(c.month, c.shift), c.expected) << c.month << " " << c.shift;
}

// Shared by the generated rules and rows, so that they meet often. GROCER and grocer differ only
// in case, which tells patterns with `(?i)` from those without. The rule generator takes the index
// modulo 10 and relies on there being ten words.
constexpr const char* kWords[] = {"GROCER", "grocer", "salary", "Rent", "UPI", "fuel", "atm", "Card", "interest", "FD"};

// Sixty rules with overlapping patterns, anchors, flags and bounds in two
// plugins, one of which applies to one parser only; with `catch_all`, a last
// rule that matches every row.
RulePlugins mixed_plugins(bool catch_all) {
    const auto& words = kWords;
    std::string a = "name: A\nrules:\n";
    std::string b = "name: B\npriority: 50\nappliesTo: {parsers: [b-parser.yaml]}\nrules:\n";
    for (int i = 0; i < 60; ++i) {
        // Remainders of `i` choose the parts, so the rules are the same in each run. For i = 5 the
        // word is fuel, the kind income, the pattern `^fuel` and the bound `direction: out`. In
        // the chain for the pattern, the first condition that holds decides.
        const std::string word = words[i % 10];
        const std::string kinds[] = {"{kind: expense, type: essential, category: C", "{kind: income, type: passive, category: C",
                                     "{kind: asset, category: C", "{kind: ignore"};
        // Some with classes, whose ASCII and Unicode forms differ.
        std::string pattern = i % 8 == 6 ? "'" + word + "\\s?\\w'" : i % 7 == 0 ? "'(?i)" + word + "'" : i % 5 == 0 ? "'^" + word + "'" : i % 3 == 0 ? "'" + word + "$'" : "'" + word + "\\b'";
        std::string bounds;
        // Conditions may hold together: i = 21 has remainder 1 by four and 3 by nine, so its rule
        // wants money out and a day up to 15. Each part starts with a comma because it follows the
        // description inside `match`.
        if (i % 4 == 1) bounds = ", direction: out";
        if (i % 6 == 2) bounds += ", amountMin: 50";
        if (i % 9 == 3) bounds += ", dayMax: 15";
        std::string rule = "  - " + kinds[i % 4] + ", match: {description: " + pattern + bounds + "}}\n";
        (i % 2 ? a : b) += rule;
    }
    // It is added to A, not B, because B has priority 50 and is searched first. Only at the end of
    // A does the empty pattern come after the sixty others and leave them their chance.
    if (catch_all) a += "  - {kind: ignore, match: {description: ''}}\n";
    return plugins_of({{"a-rule.yaml", a}, {"b-rule.yaml", b}});
}

// Generated rows of words from kWords, some with bytes or letters outside
// ASCII around them.
StoredRows mixed_rows(int count) {
    StoredRows rows;
    // A fixed seed gives the same sequence in each run, so a failure can be repeated.
    unsigned seed = 7;
    // A linear congruential generator; unsigned arithmetic wraps, so the overflow is well defined.
    // The lowest bits of such a sequence repeat after a few steps, so eight are dropped before the
    // number is reduced to 0 to 999.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (int n = 0; n < count; ++n) {
        std::string description = std::string(kWords[next() % 10]) + (next() % 2 ? " " : "") + kWords[next() % 10];
        // The x in front defeats patterns that start with `^`, and the byte 0xFF does not occur in
        // valid UTF-8, so both classifiers must agree on broken text too.
        if (next() % 3 == 0) description = "x" + description + "\xff";
        // Adds a no-break space and letters outside ASCII, where `\s`, `\w` and `\b` would give
        // other results if they knew ASCII only.
        if (next() % 5 == 0) description += "\u00a0\u00e9t\u00e9";
        StoredTransaction row = next() % 4 == 0 ? balance_row(description, static_cast<double>(next()) - 500.0)
                                                : transaction(description, static_cast<double>(next()) - 500.0);
        // Days run from 10 to 29. They have two digits, as a full date needs, and fall on both
        // sides of the `dayMax: 15` that some rules have.
        const std::string date = "2024-01-" + std::to_string(10 + next() % 20);
        row.date = date;
        row.plugin = next() % 2 ? "b-parser.yaml" : "a-parser.yaml";
        rows.add(row);
    }
    return rows;
}

// Many rules against generated rows: the prefilter must give exactly what
// the rule-by-rule search gives, row by row.
TEST(Classify, PrefilterAgreesWithEveryRuleInTurn) {
    const auto plugins = mixed_plugins(true);
    ASSERT_EQ(plugins.size(), 2u);
    Classifier classifier(plugins);
    // Without this check the comparison below could pass with the prefilter out of use, and would
    // then prove little.
    ASSERT_TRUE(classifier.prefiltered());
    // One classifier serves the whole run, so anything it carried over from one row to the next
    // would show as a difference. With the last rule matching each row, the question is always
    // which rule won.
    for (const auto& row : mixed_rows(3000)) {
        ASSERT_EQ(classifier.classify(row), classify_row(plugins, row)) << row.description;
    }
}

// Enough rows for several threads, whose results are joined back in order.
TEST(Classify, RowsClassifiedTogetherMatchEachRowAlone) {
    // No catch-all here: some rows must stay unclassified, so that gaps in the results are
    // compared as well.
    const auto plugins = mixed_plugins(false);
    const Classifier classifier(plugins);
    // No rows and a single row are the edges; the larger counts give the work something to divide,
    // and 9001 does not split evenly into halves.
    for (const int count : {0, 1, 2048, 9001}) {
        const StoredRows rows = mixed_rows(count);
        const RowClassifications classified = classify_rows(classifier, rows);
        ASSERT_EQ(classified.size(), rows.size());
        std::size_t matched = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Compared index by index with the reference, so parts joined in the wrong order would
            // fail even if each row had been classified correctly.
            ASSERT_EQ(classified[i], classify_row(plugins, rows[i])) << count << " rows, row " << i;
            if (classified[i]) ++matched;
        }
        // Makes sure that the comparison saw both matched and unmatched rows. With no row or just
        // one, the two conditions cannot hold together.
        if (count > 1) {
            EXPECT_GT(matched, 0u);
            EXPECT_LT(matched, rows.size());
        }
    }
}

}  // namespace
}  // namespace kz
