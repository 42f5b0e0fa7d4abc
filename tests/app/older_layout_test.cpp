/*
 * Follows a user's files from the older folder layout into the single application folder, then the
 * choice of that folder and the loading of its configuration at start-up. Layout writes an older
 * installation into a temporary folder and runs migrate_old_layout on it; the tests then read the
 * copied files and the rewritten configuration. The DataRoot test covers the location file that
 * can name another folder. The SetupApp tests join both steps and look at which configuration file
 * ends up in use.
 */
#include "app/older_layout.h"

#include <gtest/gtest.h>

#include "app/data_root.h"
#include "app/setup.h"
#include "config/store.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

// The three placeholders take the save path, the plugins folder and the database path, in that
// order. Single quotes keep blanks at the end of a value, which one test relies on.
const char* kOlderConfig =
    "accounts:\n- id: a\n  label: L\n  email: e\n  imapHost: h\n  imapPort: 993\n  username: u\n  mailbox: INBOX\n"
    "  savePath: '{}'\n  enabled: true\n  senders: []\nsettings:\n  pluginsDir: '{}'\n  databasePath: '{}'\n";

struct Layout {
    TempFolder dir;
    std::filesystem::path docs = dir / "Documents";
    std::filesystem::path config_folder = dir / "config";
    std::filesystem::path root = dir / "Documents/Kavero Zederarevo";

    // Leaves two files in each older folder; the database counts as one of the statement files,
    // which is where the counts of 2 in the tests come from.
    void older(const std::string& save_path, const std::string& plugins_dir, const std::string& database) {
        dir.write("config/config.yaml", fmt::format(fmt::runtime(kOlderConfig), save_path, plugins_dir, database));
        dir.write("Documents/KVR Plugins/bank-parser.yaml", "name: x\n");
        dir.write("Documents/KVR Plugins/sub/rule.yaml", "name: y\n");
        dir.write("Documents/KVR Statements/Bank/2026-01/a.pdf", "%PDF-1.4");
        dir.write("Documents/KVR Statements/transactions.sqlite", "db");
    }
    Result<MoveOutcome> move() { return migrate_old_layout(root, config_folder / "config.yaml", docs); }
    // value() throws when the file cannot be loaded, so call this only after a move that
    // succeeded.
    StoreData moved_config() { return load_store(root / "config.yaml").value(); }
};

TEST(OlderLayout, DefaultsAreCopiedAndRepointed) {
    Layout l;
    // The slash and the two blanks at the end must not hide that this is the older statements
    // folder; the account is still pointed at the new one.
    l.older((l.docs / "KVR Statements/").string() + "  ", "", "");
    auto outcome = l.move();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    const auto moved = std::get<Moved>(*outcome);
    EXPECT_EQ(moved.plugin_files, 2u);
    EXPECT_EQ(moved.statement_files, 2u);
    EXPECT_TRUE(std::filesystem::exists(l.root / "Plugins/sub/rule.yaml"));
    EXPECT_TRUE(std::filesystem::exists(l.root / "Statements/Bank/2026-01/a.pdf"));
    const auto config = l.moved_config();
    EXPECT_EQ(config.config.accounts[0].save_path, (l.root / "Statements").string());
    EXPECT_TRUE(std::filesystem::exists(l.config_folder / "config.yaml")) << "the older file stays";
    EXPECT_TRUE(std::holds_alternative<NothingToMove>(*l.move())) << "once only";
}

// The statements are copied when the database path is blank or names the older database, or when
// an account saves into the older folder. In the third case the files are copied, yet the database
// path set elsewhere stays as it was. In the last nothing ties the settings to the folder, so 0
// files are copied.
TEST(OlderLayout, StatementCases) {
    struct Case {
        const char* what;
        bool save_there;
        const char* database;  // "older" names the older database
        std::size_t statements;
        bool database_cleared;
    } const cases[] = {
        {"blank database path", false, "", 2, true},
        {"database is the older one", false, "older", 2, true},
        {"elsewhere, an account saves there", true, "/elsewhere/db.sqlite", 2, false},
        {"elsewhere, no account saves there", false, "/elsewhere/db.sqlite", 0, false},
    };
    for (const auto& c : cases) {
        Layout l;
        const std::string database =
            std::string(c.database) == "older" ? (l.docs / "KVR Statements/transactions.sqlite").string() : c.database;
        l.older(c.save_there ? (l.docs / "KVR Statements").string() : "/other/place", "/my/plugins", database);
        auto outcome = l.move();
        ASSERT_TRUE(outcome.has_value()) << c.what;
        const auto moved = std::get<Moved>(*outcome);
        EXPECT_EQ(moved.statement_files, c.statements) << c.what;
        EXPECT_EQ(moved.plugin_files, 0u) << c.what << ": pluginsDir set elsewhere";
        const auto config = l.moved_config().config;
        EXPECT_EQ(config.settings.database_path.empty(), c.database_cleared) << c.what;
        EXPECT_EQ(config.settings.plugins_dir, "/my/plugins") << c.what;
    }
}

TEST(OlderLayout, SizeMismatchStopsTheSwitch) {
    Layout l;
    l.older("/x", "", "/elsewhere");
    // This file already stands where the 8 bytes of the older plugin belong. The move does not
    // overwrite it, finds 25 bytes and fails.
    l.dir.write("Documents/Kavero Zederarevo/Plugins/bank-parser.yaml", "a different, longer text\n");
    auto outcome = l.move();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(),
              fmt::format("copy of {} is incomplete (25 of 8 bytes); nothing was switched over",
                          (l.docs / "KVR Plugins/bank-parser.yaml").string()));
    // Without a configuration in the new folder, the older one remains the one in force.
    EXPECT_FALSE(std::filesystem::exists(l.root / "config.yaml"));
}

// Blanks around the first path, a slash at its end and doubled slashes make no difference, but
// case does, and a blank text names no path.
TEST(OlderLayout, SamePathRule) {
    EXPECT_TRUE(names_same_path(" /a/b/ ", "/a/b"));
    EXPECT_TRUE(names_same_path("/a//b", "/a/b"));
    EXPECT_FALSE(names_same_path("/A/b", "/a/b"));
    EXPECT_FALSE(names_same_path("  ", "/a/b"));
}

TEST(DataRoot, LocationFile) {
    TempFolder dir;
    const auto fallback = dir / "docs/Kavero Zederarevo";
    // Asked before location.yaml is first written, so this covers the missing file.
    EXPECT_EQ(resolve_data_root(dir / "cfg", dir / "docs"), fallback);
    struct Case {
        const char* text;
        std::filesystem::path expected;
    } const cases[] = {
        {"appFolder: '   '\n", fallback},
        {"appFolder: '  /data/kz  '\n", "/data/kz"},
        {"other: {x: 1}\nappFolder: /data/kz\n", "/data/kz"},
        {"appFolder: /a\nappFolder: /b\n", fallback},
        {"", fallback},
        {"null\n", fallback},
        {"appFolder: [\n", fallback},
        {"appFolder: relative/place\n", dir / "cfg/relative/place"},
    };
    // A blank value, a repeated key, an empty or null document and broken YAML all lead to the
    // fallback. A usable value is trimmed, and a relative one is taken from the folder that holds
    // location.yaml.
    for (const auto& c : cases) {
        dir.write("cfg/location.yaml", c.text);
        EXPECT_EQ(resolve_data_root(dir / "cfg", dir / "docs"), c.expected) << c.text;
    }
}

TEST(SetupApp, ChoosesAndLoadsTheConfiguration) {
    TempFolder dir;
    StandardFolders folders{dir / "cfg", dir / "docs"};
    std::vector<std::string> lines;
    auto diagnostics = [&](const std::string& l) { lines.push_back(l); };

    auto fresh = setup_app(folders, diagnostics);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ((*fresh)->lock()->config_path, dir / "docs/Kavero Zederarevo/config.yaml");
    EXPECT_FALSE(std::filesystem::exists(dir / "docs/Kavero Zederarevo")) << "nothing written at start-up";
    EXPECT_TRUE(lines.empty());

    // The brace is never closed. A configuration that exists but cannot be read stops the start-up
    // with an error; it is not replaced by an empty one.
    dir.write("docs/Kavero Zederarevo/config.yaml", "accounts: {broken\n");
    auto broken = setup_app(folders, diagnostics);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().text().starts_with("could not read YAML: ")) << broken.error().text();
}

// The plugin already in the new folder has 28 bytes against 8, so the move fails as in
// SizeMismatchStopsTheSwitch. Here that does not stop the start-up: the older file is loaded and
// one diagnostic line tells of it.
TEST(SetupApp, AFailedMoveUsesTheOlderFile) {
    Layout l;
    l.older("/x", "", "/elsewhere");
    l.dir.write("Documents/Kavero Zederarevo/Plugins/bank-parser.yaml", "longer than the source file\n");
    std::vector<std::string> lines;
    auto store = setup_app({l.config_folder, l.docs}, [&](const std::string& s) { lines.push_back(s); });
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ((*store)->lock()->config_path, l.config_folder / "config.yaml");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("could not move into ")) << lines[0];
}

}  // namespace
}  // namespace kz
