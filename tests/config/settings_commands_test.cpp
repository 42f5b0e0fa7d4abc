#include "config/settings_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

struct SettingChange {
    const char* name;
    std::function<Result<void>(Store&)> change;
    std::function<bool(const Settings&)> made;  // the change is there
};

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

Settings stored_settings() {
    Settings s;
    s.plugins_dir = "/old/Plugins";
    s.database_path = "/old/db.sqlite";
    return s;
}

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
        Store store(StoreData{dir / "blocker" / "config.yaml", {}});
        store.lock()->config.settings = stored_settings();
        EXPECT_FALSE(c.change(store).has_value()) << c.name;
        expect_same(store.lock()->config.settings, stored_settings(), c.name);
    }
}

TEST(SettingsCommands, ASavedChangeIsKeptAndWritten) {
    TempFolder dir;
    for (const auto& c : kChanges) {
        const auto path = dir / c.name / "config.yaml";
        Store store(StoreData{path, {}});
        store.lock()->config.settings = stored_settings();
        ASSERT_TRUE(c.change(store).has_value()) << c.name;
        const auto reread = load_store(path);
        ASSERT_TRUE(reread.has_value()) << c.name;
        EXPECT_TRUE(c.made(store.lock()->config.settings)) << c.name;
        EXPECT_TRUE(c.made(reread->config.settings)) << c.name;
    }
}

}  // namespace
}  // namespace kz
