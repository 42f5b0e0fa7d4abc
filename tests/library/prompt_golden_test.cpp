// The prompts compared byte for byte with reviewed copies in
// fixtures/prompts. The long format guides stand there as one marker line,
// so a change of a guide does not touch every copy; where and how a guide is
// inserted is checked once below. KZ_UPDATE_PROMPTS=1 rewrites the copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "library/parser_prompt.h"
#include "library/prompt_sections.h"
#include "library/rule_prompt.h"
#include "library/format_guides.h"

namespace kz {
namespace {

// KZ_FIXTURES has to be defined by the build as a string holding the fixtures folder.
const std::filesystem::path kFolder = std::filesystem::path(KZ_FIXTURES) / "prompts";
constexpr std::string_view kParserGuideMarker = "<<parser format guide>>";
constexpr std::string_view kRuleGuideMarker = "<<rule format guide>>";

// Takes the guide's text from the same function that puts it into a prompt, so the search in
// with_marker looks for exactly the inserted bytes. The title must equal the guide's own heading,
// which is left out.
std::string guide_body(const std::string& guide, std::string_view title) {
    std::string out;
    append_format_section(out, "", guide, title);
    return out.substr(2);  // the empty heading's two line feeds
}

std::string with_marker(std::string prompt, const std::string& body, std::string_view marker) {
    const std::size_t at = prompt.find(body);
    // A guide that isn't found leaves the prompt as it is. The full guide then stands where the
    // copy has its marker, and the comparison fails.
    if (at == std::string::npos) return prompt;
    return prompt.replace(at, body.size(), std::string(marker) + "\n");
}

void expect_golden(const std::string& name, const std::string& prompt) {
    const std::filesystem::path file = kFolder / (name + ".txt");
    // Being set is enough, even to an empty value. The temporary stream closes at the end of this
    // statement, so the read below sees the complete file. A missing folder is not created; the
    // assertion below then reports it.
    if (std::getenv("KZ_UPDATE_PROMPTS")) std::ofstream(file, std::ios::binary) << prompt;
    std::ifstream in(file, std::ios::binary);
    // A failed ASSERT returns from this helper alone, so the caller's remaining prompts are still
    // compared.
    ASSERT_TRUE(in) << "no reviewed copy " << file;
    // The braces matter: with parentheses this line would declare a function instead of reading
    // the file.
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(prompt, expected) << name;
}

// Builds the prompt with the full guide first and swaps the marker in afterwards, so the builder
// itself runs exactly as it does in use.
std::string parser_prompt_for_golden(const ParserPromptLayout& layout) {
    return with_marker(build_parser_prompt(layout),
                       guide_body(parser_format_guide(), "# KVR parser plugin format (version 1)"),
                       kParserGuideMarker);
}

std::string rule_prompt_for_golden(const RulePromptLayout& layout) {
    return with_marker(build_rule_plugin_prompt(layout),
                       guide_body(rule_format_guide(), "# KVR rule plugin format (version 1)"), kRuleGuideMarker);
}

// Values chosen for their edges: backticks in a file name and a record, an amount of zero, 31
// warnings where 30 are listed, warnings of 301 and 300 characters, and one unmatched record
// without a number.
PreviewResults preview() {
    PreviewResults p;
    p.file = "Statements/2026-03/acme `march`.pdf";
    p.transactions = 42;
    p.moneyIn = 1234.5;
    p.moneyOut = 0;
    p.fieldsFound = {"accountNumber", "period"};
    p.skipped = 2;
    p.matchesCurrent = false;
    for (int i = 0; i < 31; ++i) p.warnings.push_back("warning " + std::to_string(i));
    p.warnings[0] = std::string(301, 'w');
    p.warnings[1] = std::string(300, 'v');
    p.unmatched = {{3, "no pattern match", "01/03 Opening `balance` 12.00"}, {std::nullopt, "after end", "Total"}};
    return p;
}

struct ParserGolden {
    const char* name;
    ParserPromptLayout layout;
};

// Three layouts from bare to full. Each has its own block, so no field carries over from one case
// to the next.
std::vector<ParserGolden> parser_goldens() {
    std::vector<ParserGolden> cases;
    {
        ParserPromptLayout l;
        l.plugin_path = "/home/u/Kavero Zederarevo/Plugins/new-parser.yaml";
        l.statements_path = "/home/u/Statements";
        cases.push_back({"parser-create-bare", l});
    }
    {
        ParserPromptLayout l;
        l.updating = true;
        l.mention_password = true;
        // Outer blanks in the name and request, and blank lines at the end of the plugin text and
        // the sample, show in the copy how such edges are treated.
        l.new_name = "  Acme Cards  ";
        l.request = "  Read the reward points too.\n";
        l.plugin_path = "/p/acme-parser.yaml";
        l.statements_path = "/s/acme";
        l.current_text = "name: Acme Cards\npdf:\n  start: x\n\n\n  \n";
        l.problems = {"pdf.pattern: needs a (?P<description>...) group", "first line\nsecond line"};
        l.preview = preview();
        l.sample = PromptSample{"acme.pdf", "Page one\n\nPage two\n\n  \n"};
        cases.push_back({"parser-update-everything", l});
    }
    {
        // A draft exists although updating is unset, and the preview has a negative moneyOut with
        // three decimals and an unset moneyIn.
        ParserPromptLayout l;
        l.plugin_path = "/p/new-parser.yaml";
        l.statements_path = "/s";
        l.request = "Read the card statements";
        l.current_text = "name: Draft\ntable:\n  columns: {}\n";
        PreviewResults p;
        p.file = "a.csv";
        p.moneyOut = -12.345;
        p.matchesCurrent = true;
        l.preview = p;
        cases.push_back({"parser-create-draft-preview", l});
    }
    return cases;
}

TEST(PromptGolden, ParserPrompts) {
    for (const auto& c : parser_goldens()) expect_golden(c.name, parser_prompt_for_golden(c.layout));
}

RulePromptRow row(std::string description, double amount, std::optional<std::string> label, bool balance = false) {
    return {std::move(description), amount, std::move(label), balance};
}

TEST(PromptGolden, RulePrompts) {
    {
        RulePromptLayout l;
        l.plugin_path = "/p/new-rule.yaml";
        // Present but empty, which isn't the same as unset: an empty list still gets its section,
        // saying None, while an unset one leaves the section out.
        l.rows = std::vector<RulePromptRow>{};
        expect_golden("rule-create-no-database", rule_prompt_for_golden(l));
    }
    {
        RulePromptLayout l;
        l.updating = true;
        l.new_name = "Daily";
        l.request = "Split groceries from eating out";
        l.plugin_path = "/p/daily-rule.yaml";
        l.parser_files = {"acme-parser.yaml", "broken-parser.yaml"};
        l.current_text = "name: Daily\nrules:\n  - {kind: ignore}\n\n";
        l.problems = {"daily-rule.yaml: rules[0]: something\nwrapped"};
        // The counts agree with the rows below: two groceries and one ignore are categorised,
        // three rows have no label, and together they make the stored 6.
        l.label_counts = {{"expense · essential · Food / Groceries", 2}, {"ignore", 1}};
        l.stored_count = 6;
        l.rows = std::vector<RulePromptRow>{
            row("SUPERMART 123", -45.5, "expense · essential · Food / Groceries"),
            row("UPI `ref` 998877", -12.5, std::nullopt),
            row("Savings account", 0, std::nullopt, true),
            row("Refund", 0, std::nullopt),
            row(std::string(141, 'd'), 10, "ignore"),
            row("SUPERMART 456", -3, "expense · essential · Food / Groceries"),
        };
        expect_golden("rule-update-with-rows", rule_prompt_for_golden(l));
    }
    {
        RulePromptLayout l;
        l.plugin_path = "/p/new-rule.yaml";
        // One of 3 stored transactions is categorised and rows stays unset, so the prompt gives
        // counts but no transaction rows.
        l.label_counts = {{"income · active · Salary", 1}};
        l.stored_count = 3;
        expect_golden("rule-create-counts-only", rule_prompt_for_golden(l));
    }
}

TEST(PromptGuides, EachGuideStandsOnceWithoutItsTitle) {
    ParserPromptLayout parser;
    const std::string p = build_parser_prompt(parser);
    const std::string body = guide_body(parser_format_guide(), "# KVR parser plugin format (version 1)");
    // The golden copies hide the guide behind a marker, so its place right under the heading is
    // checked here.
    EXPECT_NE(p.find("## Plugin format\n\n" + body), std::string::npos);
    // The prompt has its own heading for the guide; the title would be a second one.
    EXPECT_EQ(p.find("# KVR parser plugin format (version 1)"), std::string::npos);
    EXPECT_NE(body.find("\r\n"), std::string::npos);  // the guide's own line ends stay
    const std::string r = build_rule_plugin_prompt({});
    EXPECT_NE(r.find("## Rule plugin format\n\n" +
                     guide_body(rule_format_guide(), "# KVR rule plugin format (version 1)")),
              std::string::npos);
}

}  // namespace
}  // namespace kz
