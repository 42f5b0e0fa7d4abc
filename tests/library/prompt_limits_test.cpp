/*
 * Checks where prompts are cut and which sections they leave out. The tests build layouts at a
 * limit and one past it, then count markers in the finished text rather than comparing whole
 * prompts. Lengths are counted in characters, so multi-byte letters are used to expose a cut by
 * bytes. A list that is cut says how many entries are left out, except for the examples of
 * categorised rows.
 */
#include <gtest/gtest.h>

#include "library/parser_prompt.h"
#include "library/prompt_sections.h"
#include "library/rule_prompt.h"

namespace kz {
namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    // Counts matches that don't overlap, since the search goes on after the whole part. The part
    // must not be empty: the position would never move and the loop would not end.
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(TruncateWithEllipsis, CountsCharactersNotBytes) {
    EXPECT_EQ(truncate_with_ellipsis("abc", 3), "abc");
    // The ellipsis comes on top of the limit, so the result has four characters. A text of exactly
    // three is left alone.
    EXPECT_EQ(truncate_with_ellipsis("abcd", 3), "abc…");
    EXPECT_EQ(truncate_with_ellipsis("éüöä", 3), "éüö…");
    EXPECT_EQ(truncate_with_ellipsis("", 1), "");
}

TEST(ParserPromptLimits, SampleIsCutAfterFifteenThousandCharacters) {
    ParserPromptLayout l;
    // Two bytes per letter: a limit counted in bytes would cut this sample at half its length.
    l.sample = PromptSample{"s.pdf", repeated("é", kSampleCap)};
    const std::string whole = build_parser_prompt(l);
    EXPECT_TRUE(whole.ends_with(repeated("é", kSampleCap) + "\n```\n"));
    // One character over the cap. The cut then removes just this x, which the unchanged count of é
    // below confirms.
    l.sample->text += "x";
    const std::string cut = build_parser_prompt(l);
    EXPECT_TRUE(cut.ends_with("é\n… (cut here)\n```\n"));
    EXPECT_EQ(count_of(cut, "é"), kSampleCap);
}

TEST(ParserPromptLimits, ThirtyWarningsAndRecordsAtMost) {
    // 30 is the last count listed in full; 31 cuts both lists by one, so the "and 1 more" line
    // appears twice. The number in the summary stays the full one.
    for (const std::size_t n : {std::size_t{30}, std::size_t{31}}) {
        ParserPromptLayout l;
        PreviewResults p;
        for (std::size_t i = 0; i < n; ++i) {
            p.warnings.push_back("w" + std::to_string(i));
            p.unmatched.push_back({std::nullopt, "r", "t" + std::to_string(i)});
        }
        l.preview = p;
        const std::string prompt = build_parser_prompt(l);
        EXPECT_EQ(count_of(prompt, "\n- w"), 30u) << n;
        EXPECT_EQ(count_of(prompt, "\n- (r) `t"), 30u) << n;
        EXPECT_EQ(count_of(prompt, "- … and 1 more\n"), n == 31 ? 2u : 0u) << n;
        EXPECT_NE(prompt.find("unmatched records: " + std::to_string(n) + ";"), std::string::npos);
    }
}

TEST(ParserPromptLimits, OnlyTheSectionsWithContentAppear) {
    const std::string bare = build_parser_prompt({});
    for (const char* heading : {"## Current", "## Problems", "## Latest preview", "## Extracted text",
                                "- Plugin name", "- The PDFs are password-protected", "- What"}) {
        EXPECT_EQ(bare.find(heading), std::string::npos) << heading;
    }
    ParserPromptLayout blanks;
    // Blanks alone count as no content, so this prompt must equal the bare one byte for byte.
    blanks.new_name = " \t";
    blanks.request = "\n ";
    EXPECT_EQ(build_parser_prompt(blanks), bare);
}

// One mix of rows and what the prompt should show: rows without and with a label, then those
// listed, the examples, and the number in the closing "more" line, if there is one.
struct RowsCase {
    std::size_t without;
    std::size_t with;
    std::size_t rows_listed;
    std::size_t examples;
    std::optional<std::size_t> more;
};

TEST(RulePromptLimits, UncategorisedRowsThenExamplesWithinTheCaps) {
    // Uncategorised rows go first, up to 200; examples get what is left of the 200, but no more
    // than 100. So 150 rows leave 50 examples, 60 still give only 100, and 201 leave none and
    // report one more.
    const std::vector<RowsCase> cases{
        {150, 400, 150, 50, std::nullopt}, {60, 400, 60, 100, std::nullopt}, {0, 400, 0, 100, std::nullopt},
        {200, 5, 200, 0, std::nullopt},    {201, 5, 200, 0, 1},              {3, 0, 3, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        RulePromptLayout l;
        std::vector<RulePromptRow> rows;
        // Mixed, so the rows keep their stored order within each group.
        for (std::size_t i = 0; i < std::max(c.without, c.with); ++i) {
            // The opposite signs set the groups apart in the text: these rows read as out, the
            // unlabelled ones as in, which the count of listed rows relies on.
            if (i < c.with) rows.push_back({"L" + std::to_string(i), -1, "expense", false});
            if (i < c.without) rows.push_back({"U" + std::to_string(i), 1, std::nullopt, false});
        }
        l.stored_count = rows.size();
        l.rows = rows;
        const std::string prompt = build_rule_plugin_prompt(l);
        const std::string what = std::to_string(c.without) + "/" + std::to_string(c.with);
        EXPECT_EQ(count_of(prompt, "\n- in 1.00 | U"), c.rows_listed) << what;
        EXPECT_EQ(count_of(prompt, " → expense\n"), c.examples) << what;
        EXPECT_EQ(prompt.find("## Examples") != std::string::npos, c.examples > 0) << what;
        EXPECT_EQ(prompt.find("description)\n\nNone.\n") != std::string::npos, c.without == 0) << what;
        if (c.more) {
            EXPECT_TRUE(prompt.ends_with("- … and " + std::to_string(*c.more) + " more\n")) << what;
        } else {
            // Holds with 400 labelled rows too: examples are dropped without a line saying so.
            EXPECT_EQ(prompt.find("- … and "), std::string::npos) << what;
        }
        // The first stored row is present, so a cut takes rows from the end.
        if (c.rows_listed > 0) EXPECT_NE(prompt.find("- in 1.00 | U0\n"), std::string::npos) << what;
    }
}

TEST(RulePromptLimits, RowsStayOutUnlessGiven) {
    RulePromptLayout l;
    l.stored_count = 2;
    l.label_counts = {{"ignore", 1}};
    const std::string prompt = build_rule_plugin_prompt(l);
    // The 1 is the sum of the label counts and the 2 is stored_count, so this section works
    // without the rows.
    EXPECT_NE(prompt.find("\n## Current result\n\n1 of 2 stored transactions are categorised by the current rules.\n"
                          "- ignore: 1\n"),
              std::string::npos);
    EXPECT_EQ(prompt.find("Uncategorised rows"), std::string::npos);
}

// The sign chooses out or in and zero counts as in, but a balance shows its size without a sign.
// Amounts are rounded to two decimals, backticks become apostrophes, and 141 characters are cut to
// 140 plus an ellipsis.
TEST(ExampleRowLine, DirectionAmountAndDescription) {
    const std::vector<std::pair<RulePromptRow, std::string>> cases{
        {{"Savings", 0, std::nullopt, true}, "balance 0.00 | Savings"},
        {{"Card", -12.5, std::nullopt, false}, "out 12.50 | Card"},
        {{"Zero", 0, std::nullopt, false}, "in 0.00 | Zero"},
        {{"Debt", -300, std::nullopt, true}, "balance 300.00 | Debt"},
        {{"a `b` c", 1234.567, std::nullopt, false}, "in 1234.57 | a 'b' c"},
        {{std::string(141, 'x'), 1, std::nullopt, false}, "in 1.00 | " + std::string(140, 'x') + "…"},
        {{std::string(140, 'x'), 1, std::nullopt, false}, "in 1.00 | " + std::string(140, 'x')},
    };
    for (const auto& [r, line] : cases) EXPECT_EQ(example_row_line(r), line);
}

TEST(QuoteNamesInBackticks, EachNameInOrder) {
    EXPECT_EQ(quote_names_in_backticks({"a-parser.yaml", "b"}), (std::vector<std::string>{"`a-parser.yaml`", "`b`"}));
    EXPECT_TRUE(quote_names_in_backticks({}).empty());
}

}  // namespace
}  // namespace kz
