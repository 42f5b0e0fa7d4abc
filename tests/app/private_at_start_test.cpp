/*
 * Runs the whole application setup over a data folder that others can read and checks which modes
 * it narrows to the owner alone. WideLayout builds the folders and files with wide modes, a test
 * adds what its case needs, and start() or a direct setup_app call does the narrowing. The modes
 * are then read back from disk, both for what must become 0700 or 0600 and for what must stay as
 * it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/setup.h"
#include "file_modes.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;

// A data folder as an earlier version left it under Debian's umask: every
// folder 0755, the store, its side files and its backups 0644.
struct WideLayout {
    // Stays the first member: the paths below are initialised from it, and members are initialised
    // in the order of their declaration.
    testing::TempFolder dir;
    testing::ScopedUmask umask{022};
    fs::path docs = dir / "docs";
    fs::path config_folder = dir / "cfg";
    fs::path root = docs / "Kavero Zederarevo";

    // Only the last folder gets an explicit chmod. Parents made on the way get 0777 less the umask
    // 022, which is 0755 too, so Statements/Bank is wide without being named.
    void folder(const fs::path& path) const {
        fs::create_directories(path);
        ::chmod(path.c_str(), 0755);
    }
    // The path may lie in another temporary folder: lexically_relative then climbs out of this one
    // with ".." elements. The parent is made, or set back to 0755, before the file is written.
    void file(const fs::path& path, const std::string& text = "x") const {
        folder(path.parent_path());
        dir.write(path.lexically_relative(dir.path()), text);
        ::chmod(path.c_str(), 0644);
    }
    explicit WideLayout(const std::string& config = "accounts: []\n") {
        folder(docs);
        folder(config_folder);
        file(root / "config.yaml", config);
        for (const char* name : {"Plugins", ".backups", "Statements/Bank/2024-03", "Statements/Archive"}) {
            folder(root / name);
        }
        for (const char* name : {"transactions.sqlite", "transactions.sqlite-wal", "transactions.sqlite-shm",
                                 ".db-backups/2024-03-01 10-00-00 parser run.sqlite"}) {
            file(root / "Statements" / name);
        }
        ::chmod(root.c_str(), 0755);
    }
    // Without a third argument setup_app finishes the narrowing before it returns, month folders
    // included. The ASSERT leaves only this helper, so after a failed setup the calling test still
    // runs on to its mode checks.
    void start() const {
        auto store = setup_app({config_folder, docs}, [](const std::string&) {});
        ASSERT_TRUE(store) << store.error().text();
    }
};

TEST(PrivateAtStart, TheStoreAndTheProgramsFoldersFoundWideAreNarrowed) {
    WideLayout l;
    l.start();
    for (const fs::path& folder :
         {l.config_folder, l.root, l.root / "Plugins", l.root / ".backups", l.root / "Statements",
          l.root / "Statements/Bank", l.root / "Statements/Bank/2024-03", l.root / "Statements/Archive",
          l.root / "Statements/.db-backups"}) {
        EXPECT_EQ(mode_of(folder), 0700) << folder;
    }
    for (const char* file : {"transactions.sqlite", "transactions.sqlite-wal", "transactions.sqlite-shm",
                             ".db-backups/2024-03-01 10-00-00 parser run.sqlite"}) {
        EXPECT_EQ(mode_of(l.root / "Statements" / file), 0600) << file;
    }
    // The root is made private inside a folder that must not be, so narrowing may not climb to the
    // parent.
    EXPECT_EQ(mode_of(l.docs), 0755) << "the Documents folder is the user's";
}

// The month folders, as many as the years kept, wait until the store is
// handed over, so the window's first page does not wait for them.
TEST(PrivateAtStart, TheMonthFoldersAreNarrowedAfterTheStoreIsHandedOver) {
    WideLayout l;
    std::function<void()> later;
    // Passing a function to fill in is what splits the work: the caller gets the store first and
    // runs the rest itself.
    auto store = setup_app({l.config_folder, l.docs}, [](const std::string&) {}, &later);
    ASSERT_TRUE(store) << store.error().text();
    for (const fs::path& folder : {l.root, l.root / "Statements", l.root / "Statements/.db-backups"}) {
        EXPECT_EQ(mode_of(folder), 0700) << folder;
    }
    EXPECT_EQ(mode_of(l.root / "Statements/transactions.sqlite"), 0600);
    // Still wide at this point, which shows that the work was really put off and not just repeated
    // by later().
    EXPECT_EQ(mode_of(l.root / "Statements/Bank"), 0755);
    EXPECT_EQ(mode_of(l.root / "Statements/Bank/2024-03"), 0755);
    ASSERT_TRUE(later);
    later();
    EXPECT_EQ(mode_of(l.root / "Statements/Bank"), 0700);
    EXPECT_EQ(mode_of(l.root / "Statements/Bank/2024-03"), 0700);
}

// The database where the settings put it: its files and backups are the
// program's, the folder that holds them the user's.
TEST(PrivateAtStart, ADatabaseElsewhereIsNarrowedButNotItsFolder) {
    // Made before the layout because the config text handed to its constructor needs the path of
    // the chosen database.
    testing::TempFolder other;
    const fs::path chosen = other / "chosen";
    WideLayout l("accounts: []\nsettings:\n  databasePath: '" + (chosen / "money.sqlite").string() + "'\n");
    l.file(chosen / "money.sqlite");
    l.file(chosen / "money.sqlite-wal");
    l.file(chosen / ".db-backups/2024-03-01 10-00-00 parser run.sqlite");
    ::chmod((chosen / ".db-backups").c_str(), 0755);
    l.start();
    // The folder holding the database stays open, while the backup folder inside it is narrowed
    // with its files.
    EXPECT_EQ(mode_of(chosen), 0755);
    EXPECT_EQ(mode_of(chosen / "money.sqlite"), 0600);
    EXPECT_EQ(mode_of(chosen / "money.sqlite-wal"), 0600);
    EXPECT_EQ(mode_of(chosen / ".db-backups"), 0700);
    EXPECT_EQ(mode_of(chosen / ".db-backups/2024-03-01 10-00-00 parser run.sqlite"), 0600);
}

// What others may share stays open to them: the Kavero folder, and what
// holds it; a folder a link leads to; the Documents folder holding
// config.yaml itself.
TEST(PrivateAtStart, FoldersKeptForOthersAreLeftAsTheyAre) {
    {
        testing::TempFolder shared;
        WideLayout l;
        // The Kavero folder sits two levels below Documents, inside root and Statements, so both
        // of those must stay passable for others to reach it.
        l.folder(l.root / "Statements/Kavero");
        l.folder(shared / "linked");
        fs::create_directory_symlink(shared / "linked", l.root / "Statements/Bank/2024-04");
        // Rewrites the config that the constructor wrote, as the setting needs a path that is
        // known only once the layout exists.
        l.file(l.root / "config.yaml", "accounts: []\nsettings:\n  kvrFolder: '" +
                                           (l.root / "Statements/Kavero").string() + "'\n");
        l.start();
        EXPECT_EQ(mode_of(l.root), 0755) << "it holds the Kavero folder";
        EXPECT_EQ(mode_of(l.root / "Statements"), 0755) << "it holds the Kavero folder";
        EXPECT_EQ(mode_of(l.root / "Statements/Kavero"), 0755);
        // The exception covers only the folders on the way to the Kavero folder; their other
        // subfolders are narrowed as usual.
        EXPECT_EQ(mode_of(l.root / "Statements/Bank"), 0700);
        EXPECT_EQ(mode_of(l.root / "Plugins"), 0700);
        EXPECT_EQ(mode_of(shared / "linked"), 0755) << "a link is not followed";
    }
    {
        WideLayout l;
        // location.yaml makes Documents itself the application folder, the place that is otherwise
        // narrowed as root.
        l.dir.write("cfg/location.yaml", "appFolder: " + l.docs.string() + "\n");
        l.file(l.docs / "config.yaml", "accounts: []\n");
        l.start();
        EXPECT_EQ(mode_of(l.docs), 0755) << "Documents holding config.yaml is still the user's";
    }
}

}  // namespace
}  // namespace kz
