/*
 * Checks the colour kept for the window's background: how text is accepted, how it is stored and
 * read back, and that kDefaultBackground takes over when the file is missing or holds something
 * else.
 */
#include "shell/window_look.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace kz {
namespace {

TEST(WindowLook, TakesOnlySixDigitHexColours) {
    const struct {
        const char* text;
        std::optional<std::string> colour;
    } cases[] = {
        {"#111318", "#111318"},
        {"#F6F7F9", "#f6f7f9"},  // kept in lower case
        {"#11131", std::nullopt},
        {"#1113188", std::nullopt},
        {"111318a", std::nullopt},
        {"#11131g", std::nullopt},
        {"#111318\n", std::nullopt},
        {"", std::nullopt},
    };
    // The whole text has to match, a # and six hex digits, so even a trailing line break is
    // refused.
    for (const auto& c : cases) EXPECT_EQ(background_colour(c.text), c.colour) << c.text;
}

TEST(WindowLook, AKeptColourComesBackAndAnythingElseGivesTheLightLook) {
    testing::TempFolder dir;
    // The webview folder doesn't exist yet, so storing has to create it first.
    const auto file = dir / "webview" / "background";
    EXPECT_EQ(stored_background(file), kDefaultBackground) << "no file yet";

    ASSERT_TRUE(store_background(file, "#111318").has_value());
    EXPECT_EQ(stored_background(file), "#111318");

    dir.write("webview/background", "dark");
    EXPECT_EQ(stored_background(file), kDefaultBackground) << "a damaged file";
}

TEST(WindowLook, RefusesANonColourAndKeepsTheFile) {
    testing::TempFolder dir;
    const auto file = dir / "background";
    ASSERT_TRUE(store_background(file, "#111318").has_value());
    // The colour is checked before the file is written, so the earlier one survives a refusal.
    EXPECT_FALSE(store_background(file, "url(x)").has_value());
    EXPECT_EQ(dir.read("background"), "#111318");
}

}  // namespace
}  // namespace kz
