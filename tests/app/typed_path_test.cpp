/*
 * Checks how a path from the user or from config.yaml becomes the path that is used. typed_path
 * expands a leading ~ from HOME and refuses relative input with an error naming the setting, while
 * stored_path returns a path in every case and joins relative values to the folder of the config
 * file. Each test sets HOME first, since both read it.
 */
#include "app/typed_path.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "environment_for_test.h"

namespace kz {
namespace {

using testing::EnvironmentForTest;

TEST(TypedPath, HomeIsExpandedAndOtherRelativePathsAreRefused) {
    EnvironmentForTest home("HOME", "/home/ana");
    const struct {
        const char* typed;
        // A ~ counts only alone or before a slash, so "~ana/plugins" is refused like any relative
        // path.
        const char* used;  // null: refused
    } cases[] = {
        {"~/MyPlugins", "/home/ana/MyPlugins"},
        {"~", "/home/ana"},
        {"~/", "/home/ana"},
        {"~/Finanzen/Kontoauszüge", "/home/ana/Finanzen/Kontoauszüge"},
        {"/srv/plugins", "/srv/plugins"},
        {"/", "/"},
        {"relative/plugins", nullptr},
        {"MyPlugins", nullptr},
        {"./plugins", nullptr},
        {"../plugins", nullptr},
        {"~ana/plugins", nullptr},
        {"~plugins", nullptr},
    };
    for (const auto& c : cases) {
        const auto used = typed_path(c.typed, "plugins folder");
        if (c.used) {
            ASSERT_TRUE(used.has_value()) << c.typed << ": " << used.error().text();
            EXPECT_EQ(*used, c.used) << c.typed;
        } else {
            // The value is streamed only when the assertion fails, which is just when there is one
            // to show.
            ASSERT_FALSE(used.has_value()) << c.typed << " gave " << *used;
            EXPECT_EQ(used.error().text(),
                      fmt::format("Cannot use plugins folder: {} is not a full path (start it with / or ~/)", c.typed));
        }
    }
}

TEST(TypedPath, AHomeThatIsNoFullPathExpandsNothing) {
    // Expanding with this HOME would give the relative path home/ana/MyPlugins, so the input is
    // refused instead.
    EnvironmentForTest home("HOME", "home/ana");
    EXPECT_FALSE(typed_path("~/MyPlugins", "plugins folder").has_value());
}

// Values that config.yaml holds are never taken from the working folder:
// a relative one is read from the folder of config.yaml.
TEST(StoredPath, RelativeValuesAreReadFromTheFileFolder) {
    EnvironmentForTest home("HOME", "/home/ana");
    const struct {
        const char* stored;
        const char* used;
    } cases[] = {
        {"~/MyPlugins", "/home/ana/MyPlugins"},
        {" ~/MyPlugins ", "/home/ana/MyPlugins"},
        {"relative/plugins", "/data/Kavero Zederarevo/relative/plugins"},
        {"../Shared/db.sqlite", "/data/Kavero Zederarevo/../Shared/db.sqlite"},
        {"/srv/plugins", "/srv/plugins"},
        {" /srv/with blank ", " /srv/with blank "},
        {"", ""},
        {"   ", "   "},
    };
    // Blanks are dropped around a ~ path, but " /srv/with blank " comes back unchanged and is not
    // joined to the folder, and so do empty and blank values. The ".." in "../Shared/db.sqlite" is
    // kept, not resolved.
    for (const auto& c : cases) EXPECT_EQ(stored_path(c.stored, "/data/Kavero Zederarevo"), c.used) << c.stored;
}

}  // namespace
}  // namespace kz
