/*
 * Checks that the settings functions change memory and config.yaml together or not at all, and how
 * they treat paths. Tables hold each change as a function on a Store, so that the same steps run
 * for every setting: put known settings in memory, apply the change, then compare memory and,
 * after a success, the file read back with load_store. The last test covers paths that are already
 * stored, which carry_over_stored_paths makes full in the loaded data.
 */
#include "config/settings_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "environment_for_test.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::EnvironmentForTest;
using testing::TempFolder;

// One way to change the settings, together with a test for its effect. Both tests over kChanges
// use it: one where the save fails and one where it succeeds.
struct SettingChange {
    const char* name;
    std::function<Result<void>(Store&)> change;
    std::function<bool(const Settings&)> made;  // the change is there
};

// A new setter needs a row here to be covered for both outcomes. The values differ from those of
// stored_settings(), so a change that did nothing would be noticed. The folder " /kvr " also shows
// that blanks are trimmed before storing.
const SettingChange kChanges[] = {
    {"folders",
     [](Store& s) {
         Settings next;
         next.plugins_dir = "/new/Plugins";
         next.database_path = "/new/db.sqlite";
         return set_folder_settings(s, next);
     },
     [](const Settings& s) { return s.plugins_dir == "/new/Plugins" && s.database_path == "/new/db.sqlite"; }},
    {"auto fetch", [](Store& s) { return set_auto_fetch_setting(s, true); },
     [](const Settings& s) { return s.auto_fetch_on_startup; }},
    {"auto export", [](Store& s) { return set_auto_export_setting(s, true); },
     [](const Settings& s) { return s.auto_export_after_sync; }},
    {"kvr folder", [](Store& s) { return set_kvr_folder_setting(s, " /kvr "); },
     [](const Settings& s) { return s.kvr_folder == "/kvr"; }},
};

// The state before a change. Its paths are set so that a change which is undone can be told from
// one that falls back to empty settings.
Settings stored_settings() {
    Settings s;
    s.plugins_dir = "/old/Plugins";
    s.database_path = "/old/db.sqlite";
    return s;
}

// Compares field by field, so a field added to Settings has to be added here as well or a lost
// value goes unnoticed. EXPECT lets one run report all the fields that differ.
void expect_same(const Settings& a, const Settings& b, const char* name) {
    EXPECT_EQ(a.plugins_dir, b.plugins_dir) << name;
    EXPECT_EQ(a.database_path, b.database_path) << name;
    EXPECT_EQ(a.auto_fetch_on_startup, b.auto_fetch_on_startup) << name;
    EXPECT_EQ(a.kvr_folder, b.kvr_folder) << name;
    EXPECT_EQ(a.auto_export_after_sync, b.auto_export_after_sync) << name;
}

// config.yaml cannot be written: its folder would have to be where a file is.
TEST(SettingsCommands, AFailedSaveKeepsTheStoredSettings) {
    TempFolder dir;
    dir.write("blocker", "a file, not a folder");
    for (const auto& c : kChanges) {
        // A new store per change keeps the rows independent. The path runs through the file
        // "blocker", so the folder for config.yaml can't be created.
        Store store(StoreData{dir / "blocker" / "config.yaml", {}});
        // Set in memory without saving. What lock() returns lives until the end of this statement,
        // so it is gone before the change gets the store.
        store.lock()->config.settings = stored_settings();
        EXPECT_FALSE(c.change(store).has_value()) << c.name;
        // The setter has to put the old settings back after the failed save, or memory would hold
        // a value that is lost at the next start.
        expect_same(store.lock()->config.settings, stored_settings(), c.name);
    }
}

TEST(SettingsCommands, ASavedChangeIsKeptAndWritten) {
    TempFolder dir;
    for (const auto& c : kChanges) {
        // Each row gets a folder of its own, so the file read back can't come from an earlier row.
        // The folder doesn't exist yet and is made by the save.
        const auto path = dir / c.name / "config.yaml";
        Store store(StoreData{path, {}});
        store.lock()->config.settings = stored_settings();
        ASSERT_TRUE(c.change(store).has_value()) << c.name;
        // Reading the file again proves the change was written; looking at the store alone would
        // show just the copy in memory.
        const auto reread = load_store(path);
        ASSERT_TRUE(reread.has_value()) << c.name;
        EXPECT_TRUE(c.made(store.lock()->config.settings)) << c.name;
        EXPECT_TRUE(c.made(reread->config.settings)) << c.name;
    }
}

// A typed "~/" is the home folder; any other relative path would be taken
// from the working folder of whatever started the program, so it is refused,
// naming the path, and nothing is stored.
TEST(SettingsCommands, TypedPathsAreFullOrBelowHome) {
    TempFolder dir;
    EnvironmentForTest home("HOME", (dir / "home").c_str());
    const auto folders = [](const char* plugins, const char* database) {
        // Captures the two pointers by value. They point to string literals, so they stay valid
        // after folders() has returned.
        return [=](Store& s) {
            Settings next;
            next.plugins_dir = plugins;
            next.database_path = database;
            return set_folder_settings(s, next);
        };
    };
    // The order matters: the end of the test picks rows 0 and 3, the two with paths below home, by
    // index.
    const struct {
        const char* name;
        std::function<Result<void>(Store&)> change;
        const char* refusal;  // null: saved
    } cases[] = {
        {"plugins below home", folders(" ~/MyPlugins ", "~/db.sqlite"), nullptr},
        {"relative plugins", folders("relative/plugins", "/new/db.sqlite"),
         "Cannot use plugins folder: relative/plugins is not a full path (start it with / or ~/)"},
        {"relative database", folders("/new/Plugins", "db.sqlite"),
         "Cannot use database file: db.sqlite is not a full path (start it with / or ~/)"},
        {"kvr below home", [](Store& s) { return set_kvr_folder_setting(s, "~/Kavero"); }, nullptr},
        {"relative kvr", [](Store& s) { return set_kvr_folder_setting(s, "Kavero/data"); },
         "Cannot use Kavero's data folder: Kavero/data is not a full path (start it with / or ~/)"},
    };
    for (const auto& c : cases) {
        Store store(StoreData{dir / c.name / "config.yaml", {}});
        store.lock()->config.settings = stored_settings();
        const auto changed = c.change(store);
        if (c.refusal) {
            ASSERT_FALSE(changed.has_value()) << c.name;
            EXPECT_EQ(changed.error().text(), c.refusal);
            // A refused path must leave the other fields alone too. In "relative database" the
            // plugins folder is valid, yet it isn't stored either.
            expect_same(store.lock()->config.settings, stored_settings(), c.name);
        } else {
            ASSERT_TRUE(changed.has_value()) << c.name << ": " << changed.error().text();
        }
    }
    // Both accepted changes go to one store, so the file also shows that setting the data folder
    // keeps the two folders saved just before.
    Store store(StoreData{dir / "saved" / "config.yaml", {}});
    ASSERT_TRUE(cases[0].change(store).has_value());
    ASSERT_TRUE(cases[3].change(store).has_value());
    const auto reread = load_store(dir / "saved" / "config.yaml");
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->config.settings.plugins_dir, (dir / "home" / "MyPlugins").string());
    EXPECT_EQ(reread->config.settings.database_path, (dir / "home" / "db.sqlite").string());
    EXPECT_EQ(reread->config.settings.kvr_folder, (dir / "home" / "Kavero").string());
}

// Values an earlier version stored as typed are used below home or below the
// folder of config.yaml, never below the working folder.
TEST(SettingsCommands, StoredPathsAreCarriedOverAtLoading) {
    EnvironmentForTest home("HOME", "/home/ana");
    // Its parent folder, /data/Kavero Zederarevo, is the base for relative paths.
    StoreData data{"/data/Kavero Zederarevo/config.yaml", {}};
    data.config.settings.plugins_dir = "~/MyPlugins";
    data.config.settings.database_path = "Statements/transactions.sqlite";
    // Already a full path, so it has to come through unchanged.
    data.config.settings.kvr_folder = "/srv/kvr";
    EmailAccount account;
    account.save_path = "relative/statements";
    data.config.accounts.push_back(account);
    // Works on the data in place: "~/MyPlugins" goes below HOME, while
    // "Statements/transactions.sqlite" and the account's "relative/statements" go below the folder
    // of config.yaml.
    carry_over_stored_paths(data);
    EXPECT_EQ(data.config.settings.plugins_dir, "/home/ana/MyPlugins");
    EXPECT_EQ(data.config.settings.database_path, "/data/Kavero Zederarevo/Statements/transactions.sqlite");
    EXPECT_EQ(data.config.settings.kvr_folder, "/srv/kvr");
    EXPECT_EQ(data.config.accounts[0].save_path, "/data/Kavero Zederarevo/relative/statements");
    EXPECT_EQ(effective_settings(data).plugins_dir, "/home/ana/MyPlugins");
}

}  // namespace
}  // namespace kz
