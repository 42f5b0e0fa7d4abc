// What others may put in Kavero's data folder: special files and links.
// Only regular files are read or copied, each under a size bound, and
// backups go only into a real folder inside the data folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "kvr/backups.h"
#include "kvr/data_folder.h"
#include "kvr/page_edits.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

constexpr const char* kTime = "20250131_184502";

// Sets a data folder with one ordinary table beside a folder outside it that holds a single file.
// Whatever a test plants, the table must stay as it was, and the outside folder shows whether a
// link was followed.
class KvrHostileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        kavero_ = root_ / "kavero";
        outside_ = root_ / "outside";
        root_.write("kavero/networth_x.csv", "id\n1\n");
        root_.write("outside/secret.csv", "id\nsecret\n");
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    TempFolder root_;
    fs::path kavero_;
    fs::path outside_;
};

// Each case plants something, runs one operation and expects its refusal;
// before, a FIFO made the read wait forever, /dev/zero read until memory ran
// out, and the links were followed.
TEST_F(KvrHostileFolder, SpecialFilesAndLinksAreRefusedWithAClearMessage) {
    // TRY returns the error from the lambda itself, so each operation is wrapped to give a plain
    // Result<void> and its value is dropped. That lets operations of different types share one
    // table of cases.
    const auto tables = [&]() -> Result<void> {
        TRY(read_kvr_tables(kavero_));
        return {};
    };
    // The page edits are empty; what matters is the backup made on the way, which has to go
    // through the backups folder.
    const auto page_edit_backup = [&]() -> Result<void> {
        TRY(write_kvr_page_edits(kavero_, "_x", {}, true, kTime));
        return {};
    };
    // Returns the operation instead of running it, since the backup exists only after the case's
    // plant step. The name is captured by value because the parameter is gone by then; it points
    // to a string literal, which lives on.
    const auto restore = [&](const char* backup) {
        return [this, backup]() -> Result<void> {
            TRY(restore_kvr_backup_files(kavero_, (kvr_backups_folder(kavero_) / backup).string(), kTime));
            return {};
        };
    };
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<Result<void>()> run;
        const char* message;  // a part of the refusal
    } const cases[] = {
        {"a FIFO as a table", [&] { ASSERT_EQ(::mkfifo((kavero_ / "income_x.csv").c_str(), 0600), 0); }, tables,
         "income_x.csv is not a regular file"},
        {"a table linked to /dev/zero", [&] { fs::create_symlink("/dev/zero", kavero_ / "goals_x.csv"); }, tables,
         "goals_x.csv is not a regular file"},
        {"a table linked to a file outside", [&] { fs::create_symlink(outside_ / "secret.csv", kavero_ / "ef_x.csv"); },
         tables, "ef_x.csv is not a regular file"},
        {"a table larger than the bound",
         [&] {
             // resize_file needs an existing file, so an empty one is written first and then
             // stretched to one byte over the bound.
             root_.write("kavero/planned_x.csv", "");
             fs::resize_file(kavero_ / "planned_x.csv", kMaxKvrFileBytes + 1);  // sparse: no disk taken
         },
         tables, "planned_x.csv is larger than 64 MiB"},
        {"the backups folder a link to one outside",
         [&] { fs::create_symlink(outside_, kvr_backups_folder(kavero_)); }, page_edit_backup,
         "not a folder inside Kavero's data folder"},
        {"a backup's file a link to one outside",
         [&] {
             // An ordinary file stands beside the link, so one bad file is enough to refuse the
             // restore.
             root_.write("kavero/.kavero-automation-backups/b/income_x.csv", "id\n2\n");
             fs::create_symlink(outside_ / "secret.csv", kvr_backups_folder(kavero_) / "b" / "networth_x.csv");
         },
         restore("b"), "networth_x.csv in the backup is not a regular file"},
        {"a backup's file a FIFO",
         [&] {
             // The reset before each case removes the backups folder, so its parents are created
             // here as well.
             fs::create_directories(kvr_backups_folder(kavero_) / "f");
             ASSERT_EQ(::mkfifo((kvr_backups_folder(kavero_) / "f" / "networth_x.csv").c_str(), 0600), 0);
         },
         restore("f"), "networth_x.csv in the backup is not a regular file"},
    };
    for (const auto& c : cases) {
        // Each case starts from a clean folder, or an earlier FIFO or link would cause the next
        // refusal. remove_all deletes a link itself and not what it points to, so the outside
        // folder survives.
        fs::remove_all(kavero_);
        root_.write("kavero/networth_x.csv", "id\n1\n");
        c.plant();
        const auto done = c.run();
        // Stops the test here, because the next line reads the error, which a success does not
        // have.
        ASSERT_FALSE(done.has_value()) << c.what;
        EXPECT_NE(done.error().text().find(c.message), std::string::npos) << c.what << ": " << done.error().text();
        EXPECT_EQ(read(kavero_ / "networth_x.csv"), "id\n1\n") << c.what;
        // A backup written through the planted link would appear as a second entry here.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1) << c.what;
        EXPECT_EQ(read(outside_ / "secret.csv"), "id\nsecret\n") << c.what;
    }
}

TEST_F(KvrHostileFolder, OnlyRealBackupFoldersAreListed) {
    fs::create_directories(kvr_backups_folder(kavero_) / "20250101_000000");
    // The link's name has the form of a backup's and a later date than the real one, so only its
    // being a link can keep it off the list.
    fs::create_symlink(outside_, kvr_backups_folder(kavero_) / "20990101_000000");
    EXPECT_EQ(list_kvr_backups(kavero_),
              std::vector<std::string>{(kvr_backups_folder(kavero_) / "20250101_000000").string()});
    fs::remove_all(kvr_backups_folder(kavero_));
    // The link now stands for the backups folder itself and leads to a folder with real
    // subfolders, yet nothing may be listed. The old folder had to go first, since create_symlink
    // fails on a name in use.
    fs::create_symlink(root_.path(), kvr_backups_folder(kavero_));
    EXPECT_TRUE(list_kvr_backups(kavero_).empty());
}

}  // namespace
}  // namespace kz
