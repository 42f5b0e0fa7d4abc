/*
 * Keeps the two format guides true to the program: their YAML examples are cut out of the text and
 * given to the real YAML reader and rule compiler, and the amounts quoted in the parser guide to
 * the real amount reader. Other tests fix the guides' line ends and first lines, and check when
 * the copies on disk are rewritten. An edit to a guide's wording, to the order of its examples or
 * to the readers can therefore fail here.
 */
#include "library/format_guides.h"

#include <gtest/gtest.h>

#include <thread>

#include "reading/amounts.h"
#include "records/yaml_tree.h"
#include "rules/rule_validation.h"
#include "temp_folder.h"

namespace kz {
namespace {

using kz::testing::TempFolder;

TEST(FormatGuides, FixedFormOfBothTexts) {
    const std::pair<const std::string*, const char*> guides[] = {
        {&parser_format_guide(), "# KVR parser plugin format (version 1)\r\n"},
        {&rule_format_guide(), "# KVR rule plugin format (version 1)\r\n"}};
    // A search backwards from position 0 can match only at the start, so this tests for a prefix
    // without scanning the whole text.
    for (const auto& [text, title] : guides) {
        EXPECT_EQ(text->rfind(title, 0), 0u) << title;
        // Stops here on a shorter text, for which size() - 2 below would wrap round to a huge
        // position.
        ASSERT_GE(text->size(), 2u);
        EXPECT_EQ(text->substr(text->size() - 2), "\r\n");
        for (std::size_t i = 0; i < text->size(); ++i) {
            // Any line feed without a carriage return before it fails. ASSERT ends the test at the
            // first one instead of reporting every line of a guide written with LF ends.
            if ((*text)[i] == '\n') ASSERT_TRUE(i > 0 && (*text)[i - 1] == '\r') << title << " at " << i;
        }
        EXPECT_EQ(text->find("http"), std::string::npos) << title;
    }
}

// The rule guide teaches by example: its Keys example must be a plugin the
// program accepts.
TEST(FormatGuides, RuleGuideExampleCompiles) {
    const std::string& guide = rule_format_guide();
    const auto keys = guide.find("## Keys");
    ASSERT_NE(keys, std::string::npos);
    // Nine is the length of the opening fence with its CRLF: three backticks, "yaml", and two line
    // end characters.
    const auto start = guide.find("```yaml\r\n", keys) + 9;
    const auto end = guide.find("```", start);
    auto compiled = compile_rule_plugin("guide-rule.yaml", guide.substr(start, end - start));
    ASSERT_TRUE(compiled) << compiled.error()[0];
    // Compiling alone would not show a rule or tag lost from the example, so the counts are fixed
    // too; adding one to the guide means raising them here.
    EXPECT_EQ(compiled->rules.size(), 9u);
    EXPECT_EQ(compiled->tags.size(), 3u);
}

// Collects the contents of the guide's YAML blocks in order, without their fences but with their
// CRLF line ends. The tests below pick blocks by position, so moving an example in a guide changes
// what they compile.
std::vector<std::string> yaml_blocks(const std::string& guide) {
    std::vector<std::string> blocks;
    for (auto at = guide.find("```yaml\r\n"); at != std::string::npos; at = guide.find("```yaml\r\n", at)) {
        const auto start = at + 9;
        const auto end = guide.find("```", start);
        blocks.push_back(guide.substr(start, end - start));
        // Goes on after the closing fence, so that the next search starts outside the block just
        // taken.
        at = end + 3;
    }
    return blocks;
}

TEST(FormatGuides, EveryExampleIsYaml) {
    // The indexes 1 and 2 used further down rely on there being three blocks in each guide.
    EXPECT_EQ(yaml_blocks(parser_format_guide()).size(), 3u);
    EXPECT_EQ(yaml_blocks(rule_format_guide()).size(), 3u);
    for (const auto* guide : {&parser_format_guide(), &rule_format_guide()}) {
        for (const auto& block : yaml_blocks(*guide)) {
            auto document = yaml::parse(block);
            EXPECT_TRUE(document) << block;
        }
    }
    // The example of counting a row in another month is a piece of a rules list.
    const auto month_example = yaml_blocks(rule_format_guide())[1];
    // The example is only list items, so a name and a "rules:" line are put before it to make a
    // whole plugin.
    auto compiled = compile_rule_plugin("month-rule.yaml", "name: M\r\nrules:\r\n" + month_example);
    ASSERT_TRUE(compiled) << compiled.error()[0];
    EXPECT_EQ(compiled->rules[0].month_shift, 1);
    EXPECT_EQ(compiled->rules[1].month_shift, -1);

    // Both library examples use only the block's own keys.
    for (const auto* guide : {&parser_format_guide(), &rule_format_guide()}) {
        // The third block of either guide is compiled as part of a rule plugin, the parser guide's
        // included; the short name and tags before it supply the rest of the plugin.
        auto with_library = compile_rule_plugin("l-rule.yaml", "name: L\r\ntags: [{goal: G}]\r\n" + yaml_blocks(*guide)[2]);
        ASSERT_TRUE(with_library) << with_library.error()[0];
        EXPECT_TRUE(with_library->plugin.library);
    }
}

// Whether the text stands in the paragraph as a whole amount, not as part of
// a longer one ("1.150" in "1.150,00"); a comma and a blank end it too.
bool mentions(const std::string& paragraph, std::string_view text) {
    // Dots and commas count as part of a number. Looking for "1.150" in "1.150,00" finds a comma
    // followed by "0", so that place is rejected, while in "1.150, " the comma is followed by a
    // blank and ends the amount.
    const auto part_of_number = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; };
    // A rejected place moves the search on by one character only, so a later whole mention is
    // still found.
    for (auto at = paragraph.find(text); at != std::string::npos; at = paragraph.find(text, at + 1)) {
        const std::size_t end = at + text.size();
        const bool starts = at == 0 || !part_of_number(paragraph[at - 1]);
        const bool ends = end == paragraph.size() || !part_of_number(paragraph[end]) ||
                          (paragraph[end] == ',' && end + 1 < paragraph.size() && paragraph[end + 1] == ' ');
        if (starts && ends) return true;
    }
    return false;
}

// The parser guide's amount examples, which a plugin's author (or a prompt)
// relies on, read as the statements reader reads them.
TEST(FormatGuides, ParserGuideAmountsReadAsTheReaderReadsThem) {
    const std::string& guide = parser_format_guide();
    // The paragraph is taken up to the next line end, so the guide must keep its amount examples
    // on this one line.
    const auto start = guide.find("- Amounts may hold");
    ASSERT_NE(start, std::string::npos);
    const std::string paragraph = guide.substr(start, guide.find("\r\n", start) - start);
    // No amount means that the text must be refused, as "1,234,56" is for its last group of two
    // digits. A single separator before three digits depends on its kind: "1.150" is 1.15, but
    // "1,234" is 1234, and "0,125" is a fraction because of its leading zero.
    struct Case {
        const char* text;
        std::optional<double> amount;
    } const cases[] = {
        {"1,19,906.77", 119906.77}, {"119,906.77", 119906.77}, {"1.234.567", 1234567}, {"1.150,00", 1150},
        {"1,150.00", 1150},         {"1.150", 1.15},           {"1,234", 1234},         {"12,80", 12.8},
        {"0,125", 0.125},           {"1,2345", 1.2345},        {"1,234,56", std::nullopt}, {"12,-", 12},
        {"1.150,-", 1150},          {"(250.00)", -250},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(mentions(paragraph, c.text)) << c.text << " in the guide";
        // The numbers are compared exactly, without a tolerance, so the reader must arrive at the
        // very same double as the literal.
        EXPECT_EQ(parse_amount(c.text), c.amount) << c.text;
    }
}

TEST(FormatGuides, RewrittenOnlyWhenDifferent) {
    TempFolder folder;
    ASSERT_TRUE(write_format_guides(folder.path()));
    const auto parser_path = folder / "PLUGIN_FORMAT.md";
    const auto rule_path = folder / "RULE_FORMAT.md";
    // The time is set back an hour so that a rewrite would show clearly, even where file times are
    // coarse.
    const auto old_time = std::filesystem::last_write_time(parser_path) - std::chrono::hours(1);
    std::filesystem::last_write_time(parser_path, old_time);

    // Only the line ends differ here, which shows that the comparison is of bytes and not of
    // lines.
    std::string lf = rule_format_guide();
    std::erase(lf, '\r');
    folder.write("RULE_FORMAT.md", lf);
    ASSERT_TRUE(write_format_guides(folder.path()));
    EXPECT_EQ(std::filesystem::last_write_time(parser_path), old_time);  // equal: left alone
    EXPECT_EQ(folder.read("RULE_FORMAT.md"), rule_format_guide());      // LF line ends: rewritten

    // One guide is missing and the other has a single blank too many; one call must put both
    // right.
    std::filesystem::remove(rule_path);
    folder.write("PLUGIN_FORMAT.md", parser_format_guide() + " ");
    ASSERT_TRUE(write_format_guides(folder.path()));
    EXPECT_EQ(folder.read("PLUGIN_FORMAT.md"), parser_format_guide());
    EXPECT_EQ(folder.read("RULE_FORMAT.md"), rule_format_guide());
}

TEST(FormatGuides, FolderThatCannotBeMadeFails) {
    TempFolder folder;
    folder.write("file", "x");
    // A folder cannot be made beneath a regular file, so this fails whatever rights the test runs
    // with.
    auto result = write_format_guides(folder / "file" / "Plugins");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
