#include "library/format_guides.h"

#include <gtest/gtest.h>

#include <thread>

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
    for (const auto& [text, title] : guides) {
        EXPECT_EQ(text->rfind(title, 0), 0u) << title;
        ASSERT_GE(text->size(), 2u);
        EXPECT_EQ(text->substr(text->size() - 2), "\r\n");
        for (std::size_t i = 0; i < text->size(); ++i) {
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
    const auto start = guide.find("```yaml\r\n", keys) + 9;
    const auto end = guide.find("```", start);
    auto compiled = compile_rule_plugin("guide-rule.yaml", guide.substr(start, end - start));
    ASSERT_TRUE(compiled) << compiled.error()[0];
    EXPECT_EQ(compiled->rules.size(), 9u);
    EXPECT_EQ(compiled->tags.size(), 3u);
}

std::vector<std::string> yaml_blocks(const std::string& guide) {
    std::vector<std::string> blocks;
    for (auto at = guide.find("```yaml\r\n"); at != std::string::npos; at = guide.find("```yaml\r\n", at)) {
        const auto start = at + 9;
        const auto end = guide.find("```", start);
        blocks.push_back(guide.substr(start, end - start));
        at = end + 3;
    }
    return blocks;
}

TEST(FormatGuides, EveryExampleIsYaml) {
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
    auto compiled = compile_rule_plugin("month-rule.yaml", "name: M\r\nrules:\r\n" + month_example);
    ASSERT_TRUE(compiled) << compiled.error()[0];
    EXPECT_EQ(compiled->rules[0].month_shift, 1);
    EXPECT_EQ(compiled->rules[1].month_shift, -1);

    // Both library examples use only the block's own keys.
    for (const auto* guide : {&parser_format_guide(), &rule_format_guide()}) {
        auto with_library = compile_rule_plugin("l-rule.yaml", "name: L\r\ntags: [{goal: G}]\r\n" + yaml_blocks(*guide)[2]);
        ASSERT_TRUE(with_library) << with_library.error()[0];
        EXPECT_TRUE(with_library->plugin.library);
    }
}

TEST(FormatGuides, RewrittenOnlyWhenDifferent) {
    TempFolder folder;
    ASSERT_TRUE(write_format_guides(folder.path()));
    const auto parser_path = folder / "PLUGIN_FORMAT.md";
    const auto rule_path = folder / "RULE_FORMAT.md";
    const auto old_time = std::filesystem::last_write_time(parser_path) - std::chrono::hours(1);
    std::filesystem::last_write_time(parser_path, old_time);

    std::string lf = rule_format_guide();
    std::erase(lf, '\r');
    folder.write("RULE_FORMAT.md", lf);
    ASSERT_TRUE(write_format_guides(folder.path()));
    EXPECT_EQ(std::filesystem::last_write_time(parser_path), old_time);  // equal: left alone
    EXPECT_EQ(folder.read("RULE_FORMAT.md"), rule_format_guide());      // LF line ends: rewritten

    std::filesystem::remove(rule_path);
    folder.write("PLUGIN_FORMAT.md", parser_format_guide() + " ");
    ASSERT_TRUE(write_format_guides(folder.path()));
    EXPECT_EQ(folder.read("PLUGIN_FORMAT.md"), parser_format_guide());
    EXPECT_EQ(folder.read("RULE_FORMAT.md"), rule_format_guide());
}

TEST(FormatGuides, FolderThatCannotBeMadeFails) {
    TempFolder folder;
    folder.write("file", "x");
    auto result = write_format_guides(folder / "file" / "Plugins");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
