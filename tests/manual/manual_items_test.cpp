/*
 * Checks the reading of manual-items text and the messages given when it is refused. There are two
 * stages: a text that does not parse into items stops at the reader's single message, while one
 * that parses is then validated and gets a message for each problem found. The result holds either
 * the items or the problems, not both. Small helpers glue YAML texts together, so that a case
 * shows only what differs from a sound item.
 */
#include "manual/manual_items.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kz {
namespace {

using Problems = std::vector<std::string>;

// An empty list means the text was accepted. A refusal without messages would look the same, which
// is why the validation test also asks parse_manual_items itself once.
Problems problems_of(const std::string& text) {
    auto parsed = parse_manual_items(text);
    if (parsed) return {};
    return parsed.error();
}

// One item with the given lines after its name.
std::string item(const std::string& name, const std::string& rest) {
    // The name is pasted in as YAML, so a test that needs blanks kept must bring its own quotes,
    // as in "' rent '". The lines in rest need two spaces in front to line up with `name`.
    return "- name: " + name + "\n" + rest;
}
// YAML lets a list stand at the same indentation as its key, so the entries need no further
// indent.
std::string file(const std::string& items) { return "items:\n" + items; }
const std::string kIncome = "  kind: income\n  type: passive\n  category: Rent\n  start: 2026-01\n  amount: 1500\n";
// Complete but for the name, so a test can append more keys; appending `amount` again makes the
// key-twice case.
const std::string kAsset = "  kind: asset\n  category: Gold\n  start: 2026-01\n  amount: 10\n";

// These all mean no items and not an error: an empty text, comments, a null document, a byte order
// mark in front, and `items:` without a value.
TEST(ManualItemsFile, TextsWithoutItemsAreFine) {
    for (const char* text : {"", "# only comments\n# here\n", "~", "null\n", "---\n", "items: []\n",
                             "\xEF\xBB\xBFitems: []\n", "items:\n"}) {
        auto parsed = parse_manual_items(text);
        // GoogleTest evaluates the streamed part only when the assertion fails, so error() isn't
        // called on a result that holds items.
        ASSERT_TRUE(parsed.has_value()) << "[" << text << "] " << parsed.error()[0];
        EXPECT_TRUE(parsed->empty());
    }
}

// The reader keeps texts as written, blanks included, so later code has to trim what it compares
// or shows. The two changes cover both YAML forms, in braces and as a block.
TEST(ManualItemsFile, ReadsEveryKeyAsWritten) {
    auto parsed = parse_manual_items(
        "items:\n"
        "  - name: ' Chit fund '\n    kind: asset\n    category: ' Savings '\n    subcategory: '  '\n"
        "    start: 2026-04\n    end: 2027-03\n    amount: 20000\n    increment: -5.5\n"
        "    changes:\n      - { from: 2027-01, increment: 6000 }\n      - from: 2027-02\n        amount: 1\n"
        "  - name: 202604\n    kind: expense\n    type: essential\n    category: X\n    start: 2026-01\n"
        "    amount: .5\n");
    ASSERT_TRUE(parsed.has_value()) << parsed.error()[0];
    ASSERT_EQ(parsed->size(), 2u);
    const Item& a = (*parsed)[0];
    EXPECT_EQ(a.name, " Chit fund ");
    EXPECT_EQ(a.kind, Kind::Asset);
    EXPECT_FALSE(a.type.has_value());
    EXPECT_EQ(a.category, " Savings ");
    // Two blanks stay two blanks; they are not turned into a missing subcategory here.
    EXPECT_EQ(a.subcategory, "  ");
    EXPECT_EQ(a.start, "2026-04");
    EXPECT_EQ(a.end, "2027-03");
    EXPECT_EQ(a.amount, 20000);
    EXPECT_EQ(a.increment, -5.5);
    ASSERT_EQ(a.changes.size(), 2u);
    EXPECT_EQ(a.changes[0].from, "2027-01");
    // Unset differs from 0: an unset amount leaves the running value alone, while 0 would replace
    // it.
    EXPECT_FALSE(a.changes[0].amount.has_value());
    EXPECT_EQ(a.changes[0].increment, 6000);
    EXPECT_EQ(a.changes[1].amount, 1);
    const Item& b = (*parsed)[1];
    EXPECT_EQ(b.name, "202604");  // a bare number in a text field is its text
    EXPECT_EQ(b.increment, 0);
    EXPECT_TRUE(b.changes.empty());
}

// A file that does not read gives one problem: the reader's message.
TEST(ManualItemsFile, ReadingFailuresGiveOneProblem) {
    // Reading stops at the first fault, and holds is the part of its message that must appear. `-
    // kind: asset` lacks name, category, start and amount, but only `name` is reported. `ignore`
    // is a kind to the reader, and validation refuses it later. A category key with no value is
    // null and fails here, while '' is a text and gets as far as validation.
    struct Case {
        const char* what;
        std::string text;
        const char* holds;
    } const cases[] = {
        {"amount missing", file(item("X", "  kind: asset\n  category: C\n  start: 2026-01\n")),
         "missing field `amount`"},
        {"first missing named", file("- kind: asset\n"), "missing field `name`"},
        {"empty entry", "items:\n  -\n", "missing field `name`"},
        {"change without from", file(item("X", kAsset + "  changes:\n    - amount: 5\n")), "missing field `from`"},
        {"unknown item key", file("- Name: X\n" + kAsset),
         "unknown field `Name`, expected one of name, kind, type, category, subcategory, start, end, amount, "
         "increment, changes"},
        {"unknown root key", "item: []\n", "unknown field `item`, expected one of items"},
        {"unknown change key", file(item("X", kAsset + "  changes:\n    - {from: 2026-02, amt: 5}\n")),
         "unknown field `amt`, expected one of from, amount, increment"},
        {"kind in other case", file(item("X", "  kind: Income\n  category: C\n  start: 2026-01\n  amount: 1\n")),
         "unknown variant `Income`, expected one of income, expense, asset, liability, ignore"},
        {"category without value", file(item("X", "  kind: asset\n  category:\n  start: 2026-01\n  amount: 1\n")),
         "invalid type: unit value, expected a string"},
        {"key twice", file(item("X", kAsset + "  amount: 11\n")), "duplicate mapping key: amount"},
        {"amount not a number", file(item("X", "  kind: asset\n  category: C\n  start: 2026-01\n  amount: ten\n")),
         "invalid floating point"},
        {"second document", "items: []\n---\nitems: []\n", "multiple YAML documents detected"},
        {"malformed", "items: [\n", "did not find expected"},
    };
    for (const auto& c : cases) {
        const Problems problems = problems_of(c.text);
        ASSERT_EQ(problems.size(), 1u) << c.what;
        EXPECT_NE(problems[0].find(c.holds), std::string::npos) << c.what << ": " << problems[0];
    }
}

TEST(ManualItemsFile, ValidationNamesEveryProblemByItemAndKey) {
    // Items and changes are numbered from 1, and the name in brackets is trimmed but keeps its
    // case. Names are compared trimmed and without regard to case, and the first holder isn't
    // blamed: Rent, ' rent ' and RENT give messages for 2 and 3. Blank names are reported as
    // missing, not as used twice.
    struct Case {
        const char* what;
        // The type is trimmed but its case matters: ' passive ' passes, Passive does not. A blank
        // type counts as none, so a liability may have one. With kind ignore only the kind is
        // reported and the type is not judged.
        std::string text;
        // The order is part of the check: for one item it runs type, category, start, end, then
        // each change, and last the item's own numbers. End is compared with start only when both
        // are months, so start 2026-13 with end 2025-01 gives one message. YAML's .inf and .nan
        // read as numbers, so they get past the reader and are refused here.
        Problems problems;
    } const cases[] = {
        {"sound item", file(item("Rent", kIncome)), {}},
        {"name used twice, any case and spaces",
         file(item("Rent", kIncome) + item("' rent '", kIncome) + item("RENT", kIncome)),
         {"items[2] (rent): the name is used twice; each item needs its own",
          "items[3] (RENT): the name is used twice; each item needs its own"}},
        {"blank name", file(item("' '", "  kind: asset\n  category: ''\n  start: 2026-01\n  amount: 1\n")),
         {"items[1]: name is required", "items[1] ().category is required"}},
        {"two blank names are not twice", file(item("''", kAsset) + item("''", kAsset)),
         {"items[1]: name is required", "items[2]: name is required"}},
        {"income without type", file(item("Salary", "  kind: income\n  category: Pay\n  start: 2026-01\n  amount: 1\n")),
         {"items[1] (Salary).type: active or passive for income"}},
        {"income type trimmed", file(item("Salary", "  kind: income\n  type: ' passive '\n  category: Pay\n"
                                                    "  start: 2026-01\n  amount: 1\n")),
         {}},
        {"income type in other case", file(item("Salary", "  kind: income\n  type: Passive\n  category: Pay\n"
                                                         "  start: 2026-01\n  amount: 1\n")),
         {"items[1] (Salary).type: active or passive for income"}},
        {"expense type", file(item("Food", "  kind: expense\n  type: active\n  category: F\n  start: 2026-01\n"
                                           "  amount: 1\n")),
         {"items[1] (Food).type: essential or non-essential for expenses"}},
        {"asset with type", file(item("Gold", "  kind: asset\n  type: active\n  category: G\n  start: 2026-01\n"
                                              "  amount: 1\n")),
         {"items[1] (Gold).type: not used for asset; remove it"}},
        {"liability with blank type", file(item("Loan", "  kind: liability\n  type: '  '\n  category: L\n"
                                                        "  start: 2026-01\n  amount: 1\n")),
         {}},
        {"kind ignore", file(item("X", "  kind: ignore\n  type: whatever\n  category: C\n  start: 2026-01\n"
                                       "  amount: 1\n")),
         {"items[1] (X).kind: asset, liability, income or expense"}},
        {"end before start", file(item("X", "  kind: asset\n  category: C\n  start: 2026-01\n  end: 2025-12\n"
                                            "  amount: 1\n")),
         {"items[1] (X).end is before start"}},
        {"end equal to start", file(item("X", "  kind: asset\n  category: C\n  start: 2026-01\n  end: 2026-01\n"
                                              "  amount: 1\n")),
         {}},
        {"bad end only", file(item("X", "  kind: asset\n  category: C\n  start: 2026-01\n  end: 2025-1\n"
                                        "  amount: 1\n")),
         {"items[1] (X).end: a month like 2028-03"}},
        {"bad start with earlier end", file(item("X", "  kind: asset\n  category: C\n  start: 2026-13\n"
                                                      "  end: 2025-01\n  amount: 1\n")),
         {"items[1] (X).start: a month like 2026-04"}},
        {"change with only from", file(item("X", kAsset + "  changes:\n    - from: 2026-05\n")),
         {"items[1] (X).changes[1]: give a new amount and/or increment"}},
        {"change with bad from and no values", file(item("X", kAsset + "  changes:\n    - {amount: 1, from: 2026-5}\n"
                                                                       "    - from: 2026-5\n")),
         {"items[1] (X).changes[1].from: a month like 2027-04", "items[1] (X).changes[2].from: a month like 2027-04",
          "items[1] (X).changes[2]: give a new amount and/or increment"}},
        {"item amount infinite", file(item("X", "  kind: asset\n  category: C\n  start: 2026-01\n  amount: .inf\n")),
         {"items[1] (X): amount and increment must be numbers"}},
        {"item increment not a number", file(item("X", kAsset + "  increment: .nan\n")),
         {"items[1] (X): amount and increment must be numbers"}},
        {"change values not numbers", file(item("X", kAsset + "  changes:\n    - {from: 2026-02, amount: -.inf}\n"
                                                              "    - {from: 2026-03, increment: .NaN}\n")),
         {"items[1] (X).changes[1]: amount and increment must be numbers",
          "items[1] (X).changes[2]: amount and increment must be numbers"}},
        {"start as a bare number", file(item("X", "  kind: asset\n  category: C\n  start: 202604\n  amount: 1\n")),
         {"items[1] (X).start: a month like 2026-04"}},
        {"every check of one item in order",
         file(item("X", "  kind: expense\n  category: ' '\n  start: 26-04\n  end: bad\n  amount: .inf\n"
                        "  changes:\n    - from: 2026\n")),
         {"items[1] (X).type: essential or non-essential for expenses", "items[1] (X).category is required",
          "items[1] (X).start: a month like 2026-04", "items[1] (X).end: a month like 2028-03",
          "items[1] (X).changes[1].from: a month like 2027-04",
          "items[1] (X).changes[1]: give a new amount and/or increment",
          "items[1] (X): amount and increment must be numbers"}},
        {"one bad item refuses the file", file(item("Good", kAsset) + item("Bad", "  kind: asset\n  category: C\n"
                                                                                  "  start: x\n  amount: 1\n")),
         {"items[2] (Bad).start: a month like 2026-04"}},
    };
    for (const auto& c : cases) EXPECT_EQ(problems_of(c.text), c.problems) << c.what;
    // The last case holds a sound item and a bad one: no items are handed out, not even the sound
    // one.
    EXPECT_FALSE(parse_manual_items(cases[std::size(cases) - 1].text).has_value());
}

TEST(ManualItemsFile, MonthTexts) {
    // Only the form and the month's range count, so the years 0000 and 9999 pass.
    for (const char* good : {"2026-04", "2026-12", "0000-01", "9999-01"}) EXPECT_TRUE(is_month_text(good)) << good;
    // Only real months: two ASCII digits from 01 to 12, nothing else.
    for (const char* bad : {"2026-4", "2026-00", "2026-13", "26-04", " 2026-04", "2026-04 ", "2026-+4", "2026-4 ",
                            "2026--4", "2026/04", "202604", "20a6-04", "2026-0\xD9", ""}) {
        // A number parser may take a sign or stop at a blank, so a check of the converted value
        // alone could let `2026-+4` or `2026-4 ` through.
        EXPECT_FALSE(is_month_text(bad)) << bad;
    }
}

}  // namespace
}  // namespace kz
