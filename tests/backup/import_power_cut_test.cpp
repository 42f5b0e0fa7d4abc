// An import that answered done is on the disk: after a power cut the data
// folder holds what was imported, and the safety folder what was there.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "backup/backup_export.h"
#include "backup/backup_fixture.h"
#include "backup/backup_import.h"
#include "store/failing_disk.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::DataFolder;
using testing::FailingDisk;

// Every file below `folder`, relative, with its content.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // recursive_directory_iterator throws on a missing folder, so a folder that is absent after
    // the cut becomes an empty map and shows up as a failed comparison.
    if (!fs::is_directory(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().lexically_relative(folder).string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return out;
}

TEST(BackupImportPowerCut, WhatAnImportAnsweredDoneSurvivesAPowerCut) {
    testing::TempFolder dir;
    DataFolder source(dir, testing::two_account_config(dir / "data", "/mnt/elsewhere"));
    source.write("Plugins/bank-parser.yaml", "name: Bank\n");
    source.write("Plugins/sub/card-rule.yaml", "name: Card\n");
    source.write("Statements/Bank/2024-03/statement.pdf", "pdf bytes");
    const auto zip = dir / "backup.zip";
    ASSERT_TRUE(write_backup_zip(*source.store, source.credentials, zip.string(), true, "the passphrase"));

    // The target's own folder is on the disk before the disk is mounted.
    dir.write("backing/target/config.yaml", "accounts: []\n");
    dir.write("backing/target/Plugins/mine-parser.yaml", "mine");
    const FailingDisk disk(dir / "backing", dir / "disk", FailingDisk::Maps::PowerCut);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    fs::path safety;
    {
        // The inner scope destroys the target and its store before the power is cut; only the
        // safety path is carried out of it.
        DataFolder target(dir, "", "disk/target");
        const auto result = restore_backup_zip(*target.store, target.credentials, zip.string(), "the passphrase");
        ASSERT_TRUE(result) << result.error().text();
        safety = result->backup;
    }
    // A control for the test itself: this write is never flushed, so it must vanish. If it
    // survived, the cut would have dropped nothing and the checks below would prove nothing.
    dir.write("disk/target/unflushed.txt", "gone at the cut");
    disk.cut_power();
    ASSERT_FALSE(fs::exists(dir / "disk/target/unflushed.txt"));

    const fs::path data = dir / "disk/target";
    // The source folder lies outside the failing disk, so it still holds the reference content. It
    // has two plugins and one statement, so lost folders cannot pass as equal empty maps.
    EXPECT_EQ(files_below(data / "Plugins"), files_below(source.data / "Plugins"));
    EXPECT_EQ(files_below(data / "Statements"), files_below(source.data / "Statements"));
    const auto config = load_store(data / "config.yaml");
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_EQ(config->config.accounts.size(), 2u);
    // The restored setting must name the target's own Plugins folder, not a path from the source
    // machine.
    EXPECT_EQ(config->config.settings.plugins_dir, (data / "Plugins").string());
    // An exact match: the safety folder holds the target's earlier config and plugin, and nothing
    // from the imported backup.
    EXPECT_EQ(files_below(safety),
              (std::map<std::string, std::string>{{"config.yaml", "accounts: []\n"}, {"Plugins/mine-parser.yaml", "mine"}}));
}

}  // namespace
}  // namespace kz
