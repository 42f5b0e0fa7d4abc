// What a start finds in the data folder's .backups and Archive was written by
// others too: each planted file below is one a person, a synced folder or a
// damaged disk could leave. The start must answer, and must leave the user's
// files inside and a decoy folder outside exactly as they were.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "app/setup.h"
#include "backup/import_swap.h"
#include "records/yaml_write.h"
#include "stopped_child.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDeadPid = 2147483646;  // above any pid_max

// Every entry below `folder` (links and FIFOs named, not followed), with the
// content of each regular file.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(folder).string();
        if (it->is_symlink()) {
            out[name] = "<link to " + fs::read_symlink(it->path()).string() + ">";
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            out[name] = {std::istreambuf_iterator<char>(in), {}};
        } else if (it->is_directory()) {
            out[name] = "<folder>";
        } else {
            out[name] = "<other>";
        }
    }
    return out;
}

struct Start {
    testing::TempFolder dir;
    fs::path data = dir / "docs/Kavero Zederarevo";
    fs::path backups = data / ".backups";
    fs::path outside = dir / "outside";

    Start() {
        dir.write("docs/Kavero Zederarevo/config.yaml", "accounts: []\nsettings:\n  kvrFolder: mine\n");
        dir.write("docs/Kavero Zederarevo/Plugins/mine-parser.yaml", "mine");
        dir.write("docs/Kavero Zederarevo/Statements/Bank/2024-01/a.pdf", "statement");
        dir.write("docs/Kavero Zederarevo/Statements/transactions.sqlite", "database");
        dir.write("outside/Plugins/outside-parser.yaml", "outside");
        dir.write(fmt::format("outside/.restore-{}-AbCdEf/config.yaml", kDeadPid), "outside");
        dir.write(fmt::format("outside/2024.zip.tmp-{}-00ff", kDeadPid), "outside");
        fs::create_directories(backups);
    }
    // The user's files: all of the data folder but .backups.
    std::map<std::string, std::string> users() const {
        auto all = tree(data);
        std::erase_if(all, [](const auto& item) { return item.first.starts_with(".backups"); });
        return all;
    }
    void write_journal(ImportJournal journal, const fs::path& at) const {
        std::ofstream(at, std::ios::binary) << yaml::write_document(journal);
    }
    std::string staging() const { return fmt::format(".restore-{}-AbCdEf", kDeadPid); }
};

SwapItem item_of(const std::string& name, const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return {name, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

TEST(PlantedFiles, NoneMakesTheStartHangAbortOrTouchTheUsersFiles) {
    struct Case {
        std::string what;
        std::function<void(Start&)> plant;
    };
    const std::vector<Case> cases = {
        {"a FIFO as the import journal",
         [](Start& s) { ASSERT_EQ(::mkfifo(import_journal_path(s.data).c_str(), 0600), 0); }},
        {"the import journal a link to /dev/zero",
         [](Start& s) { fs::create_symlink("/dev/zero", import_journal_path(s.data)); }},
        {"an oversized import journal",
         [](Start& s) { std::ofstream(import_journal_path(s.data)) << "# " << std::string(1 << 20, 'x') << "\n"; }},
        {"a FIFO as an export note",
         [](Start& s) {
             ASSERT_EQ(::mkfifo((s.backups / fmt::format("export-note.tmp-{}-00ab", kDeadPid)).c_str(), 0600), 0);
         }},
        {"an export note a link to /dev/zero",
         [](Start& s) { fs::create_symlink("/dev/zero", s.backups / fmt::format("export-note.tmp-{}-00ab", kDeadPid)); }},
        {"an export note naming a user's file",
         [](Start& s) {
             std::ofstream(s.backups / fmt::format("export-note.tmp-{}-00ab", kDeadPid))
                 << (s.data / "Statements/Bank/2024-01/a.pdf").string();
         }},
        {"a journal naming Statements as placed, its staging folder empty",
         [](Start& s) {
             fs::create_directories(s.backups / s.staging());
             s.write_journal({kDeadPid, s.staging(), "20260101_000000", {}, {"Statements"}, {}, {}},
                             import_journal_path(s.data));
         }},
        {"a journal naming Statements as placed with another item's identity",
         [](Start& s) {
             fs::create_directories(s.backups / s.staging());
             ImportJournal j{kDeadPid, s.staging(), "20260101_000000", {}, {"Statements"}, {}, {}};
             j.placed_items = {item_of("Statements", s.data / "Plugins")};
             s.write_journal(j, import_journal_path(s.data));
         }},
        {"the import journal a link to a journal elsewhere",
         [](Start& s) {
             fs::create_directories(s.backups / s.staging());
             ImportJournal j{kDeadPid, s.staging(), "20260101_000000", {}, {"Statements"}, {}, {}};
             j.placed_items = {item_of("Statements", s.data / "Statements")};
             s.write_journal(j, s.dir / "foreign-journal.yaml");
             fs::create_symlink(s.dir / "foreign-journal.yaml", import_journal_path(s.data));
         }},
        {"the staging name a link to an outside folder",
         [](Start& s) {
             fs::create_directory_symlink(s.outside, s.backups / s.staging());
             ImportJournal j{kDeadPid, s.staging(), "20260101_000000", {}, {"Statements"}, {}, {}};
             j.placed_items = {item_of("Statements", s.data / "Statements")};
             s.write_journal(j, import_journal_path(s.data));
         }},
        {"the safety name a link to an outside folder holding Plugins",
         [](Start& s) {
             fs::rename(s.data / "Plugins", s.dir / "kept-Plugins");  // no Plugins to put back over
             fs::create_directory_symlink(s.outside, s.backups / "20260101_000000");
             ImportJournal j{kDeadPid, s.staging(), "20260101_000000", {"Plugins"}, {}, {}, {}};
             j.moved_items = {item_of("Plugins", s.outside / "Plugins")};
             s.write_journal(j, import_journal_path(s.data));
         }},
        {".backups a link to an outside folder",
         [](Start& s) {
             fs::remove(s.backups);
             fs::create_directory_symlink(s.outside, s.backups);
         }},
        {"Statements/Archive a link to an outside folder",
         [](Start& s) { fs::create_directory_symlink(s.outside, s.data / "Statements/Archive"); }},
    };
    for (const Case& c : cases) {
        Start s;
        c.plant(s);
        const auto users = s.users();
        const auto decoy = tree(s.outside);
        std::vector<std::string> lines;
        auto store = setup_app({s.dir / "cfg", s.dir / "docs"}, [&](const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(store) << c.what << ": " << store.error().text();
        EXPECT_EQ((*store)->lock()->config.settings.kvr_folder, (s.data / "mine").string()) << c.what;
        EXPECT_EQ(s.users(), users) << c.what;
        EXPECT_EQ(tree(s.outside), decoy) << c.what;
    }
}

// An import cut short after it moved config.yaml aside, whose pid now
// belongs to another live process: the lock is free, so the start undoes it.
TEST(PlantedFiles, AnInterruptedImportIsUndoneWhateverProcessHasItsPid) {
    Start s;
    const auto users = s.users();
    const fs::path staging = s.backups / s.staging(), safety = s.backups / "20260101_000000";
    s.dir.write(staging.lexically_relative(s.dir.path()) / "config.yaml", "accounts: []\n");
    fs::create_directories(safety);
    ImportJournal journal{::getppid(), s.staging(), "20260101_000000", {"config.yaml"}, {"config.yaml"}, {}, {}};
    record_identities(s.data, journal);
    s.write_journal(journal, import_journal_path(s.data));
    fs::rename(s.data / "config.yaml", safety / "config.yaml");

    std::vector<std::string> lines;
    auto store = setup_app({s.dir / "cfg", s.dir / "docs"}, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(store) << store.error().text();
    EXPECT_EQ((*store)->lock()->config.settings.kvr_folder, (s.data / "mine").string());
    EXPECT_EQ(s.users(), users);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("an interrupted backup import was undone")) << lines[0];
}

// A journal naming the live Statements folder as a staged copy, beside an
// empty staging folder or none: the start used to move the user's
// statements into .backups and say the folder was as it was. Only a copy
// that left a staging folder still there is taken out; an original put
// back is named with where it came from.
TEST(PlantedFiles, OnlyACopyPlacedFromAStagingFolderStillThereIsTakenOut) {
    for (const bool with_staging : {true, false}) {
        Start s;
        const auto users = s.users();
        if (with_staging) fs::create_directories(s.backups / s.staging());
        const fs::path safety = s.backups / "20260101_000000";
        fs::create_directories(safety);
        fs::rename(s.data / "config.yaml", safety / "config.yaml");
        ImportJournal journal{kDeadPid, s.staging(), "20260101_000000", {"config.yaml"}, {"Statements"},
                              {item_of("config.yaml", safety / "config.yaml")},
                              {item_of("Statements", s.data / "Statements")}};
        s.write_journal(journal, import_journal_path(s.data));

        std::vector<std::string> lines;
        auto store = setup_app({s.dir / "cfg", s.dir / "docs"}, [&](const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(store) << store.error().text();
        EXPECT_EQ(s.users(), users) << with_staging;
        EXPECT_FALSE(fs::exists(s.backups / "20260101_000000-undone")) << with_staging;
        ASSERT_EQ(lines.size(), 1u) << with_staging;
        EXPECT_EQ(lines[0], fmt::format("an interrupted backup import was undone: {} was moved to {}",
                                        (safety / "config.yaml").string(), (s.data / "config.yaml").string()))
            << with_staging;
    }
}

// A second copy of the program starting while an import runs leaves the
// import's swap alone; once the importer is killed, the next start undoes it.
TEST(PlantedFiles, AKilledImportBesideASecondInstanceIsUndoneOnlyOnceItsLockIsGone) {
    Start s;
    const auto users = s.users();
    const fs::path staging = s.backups / s.staging(), safety = s.backups / "20260101_000000";
    s.dir.write(staging.lexically_relative(s.dir.path()) / "config.yaml", "accounts: []\nsettings:\n  kvrFolder: new\n");
    fs::create_directories(safety);
    ImportJournal journal{kDeadPid, s.staging(), "20260101_000000", {"config.yaml"}, {"config.yaml"}, {}, {}};
    record_identities(s.data, journal);
    s.write_journal(journal, import_journal_path(s.data));

    // The importer: holds the lock and makes both moves, then is killed.
    std::optional<ImportLock> held;
    testing::StoppedChild importer([&] {
        auto lock = lock_imports(s.data, false);
        if (!lock || !*lock) return false;
        held = std::move(**lock);
        return ::rename((s.data / "config.yaml").c_str(), (safety / "config.yaml").c_str()) == 0 &&
               ::rename((staging / "config.yaml").c_str(), (s.data / "config.yaml").c_str()) == 0;
    });
    ASSERT_TRUE(importer.started());

    const auto mid_swap = tree(s.data);
    recover_interrupted_import(s.data, [](const std::string&) {});
    EXPECT_EQ(tree(s.data), mid_swap);  // the live import's swap, untouched

    importer.kill();
    std::vector<std::string> lines;
    auto store = setup_app({s.dir / "cfg", s.dir / "docs"}, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(store) << store.error().text();
    EXPECT_EQ((*store)->lock()->config.settings.kvr_folder, (s.data / "mine").string());
    EXPECT_EQ(s.users(), users);
}

}  // namespace
}  // namespace kz
