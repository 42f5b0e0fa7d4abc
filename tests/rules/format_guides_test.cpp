/*
 * Checks the two built-in format guides, first as texts in memory and then as files on disk. The
 * in-memory tests pin the title, the CRLF line ends and an example that must compile. The disk
 * tests run write_format_guides on a temporary folder and compare the files with the same
 * in-memory texts, so those texts are the reference throughout.
 */
#include "rules/format_guides.h"

#include <gtest/gtest.h>

#include <thread>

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
        // A bare LF at index 0 has no character before it, so i > 0 is tested before looking back.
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
    // The 9 skips the fence itself: three backticks, "yaml", CR and LF. Searching from the Keys
    // heading passes over earlier yaml blocks.
    const auto start = guide.find("```yaml\r\n", keys) + 9;
    const auto end = guide.find("```", start);
    auto compiled = compile_rule_plugin("guide-rule.yaml", guide.substr(start, end - start));
    ASSERT_TRUE(compiled) << compiled.error()[0];
    EXPECT_EQ(compiled->rules.size(), 9u);
    EXPECT_EQ(compiled->tags.size(), 3u);
}

TEST(FormatGuides, RewrittenOnlyWhenDifferent) {
    TempFolder folder;
    ASSERT_TRUE(write_format_guides(folder.path()));
    const auto parser_path = folder / "PLUGIN_FORMAT.md";
    const auto rule_path = folder / "RULE_FORMAT.md";
    // Set back an hour, so that a rewrite would show as a newer time even on a coarse file clock.
    const auto old_time = std::filesystem::last_write_time(parser_path) - std::chrono::hours(1);
    std::filesystem::last_write_time(parser_path, old_time);

    std::string lf = rule_format_guide();
    std::erase(lf, '\r');
    folder.write("RULE_FORMAT.md", lf);
    ASSERT_TRUE(write_format_guides(folder.path()));
    EXPECT_EQ(std::filesystem::last_write_time(parser_path), old_time);  // equal: left alone
    EXPECT_EQ(folder.read("RULE_FORMAT.md"), rule_format_guide());      // LF line ends: rewritten

    // One guide is now missing and the other one byte too long; a single call must repair both.
    std::filesystem::remove(rule_path);
    folder.write("PLUGIN_FORMAT.md", parser_format_guide() + " ");
    ASSERT_TRUE(write_format_guides(folder.path()));
    EXPECT_EQ(folder.read("PLUGIN_FORMAT.md"), parser_format_guide());
    EXPECT_EQ(folder.read("RULE_FORMAT.md"), rule_format_guide());
}

TEST(FormatGuides, FolderThatCannotBeMadeFails) {
    TempFolder folder;
    folder.write("file", "x");
    // "file" is a regular file, so no folder can be created beneath it.
    auto result = write_format_guides(folder / "file" / "Plugins");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
