/*
 * Runs the writing of edited tables, and the making, listing and restoring of backups, against
 * real files in a temporary folder. A page-edit test takes the fingerprints of the tables as they
 * stand, sends them along with new rows, and then compares the folder with what should be there,
 * down to leftover names. The installer that replaces each table is a parameter, so a test can
 * fail or interfere between the check and the replacement. The backup tests mostly lay out backup
 * folders by hand, then list, restore or open the folder. Times are passed in or moved by the
 * test, which makes backup names and intervals exact.
 */
#include "kvr/page_edits.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "kvr/backups.h"
#include "kvr/folder_lock.h"
#include "memory_cap.h"
#include "stopped_child.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Backup names begin with this stamp, so a fixed one lets a test spell out the whole folder name.
constexpr const char* kTime = "20250131_184502";

// Reads the file at the moment of the call, so it has to be called before the write whose
// expectation it supplies.
std::string hash_of(const TempFolder& folder, const std::string& name) { return fingerprint_of(folder.read(name)); }

// The base is the table's name without the data set's suffix: "goals" written with "_x" becomes
// goals_x.csv. A hash of nullopt says the table is expected not to exist yet.
KvrWrite edit(const std::string& base, std::optional<std::string> hash, CsvRows rows = {{"1", "x"}}) {
    return KvrWrite{base, {"id", "name"}, std::move(rows), std::move(hash)};
}

// Directory order is unspecified, so the names are sorted before they are compared. Hidden files
// and subfolders are included, which is how a forgotten temporary or an unexpected backups folder
// shows up in an exact comparison.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a new fixture object and with it a folder of its own, so tables one test changes
// are not seen by the next.
class KvrPageEdits : public ::testing::Test {
protected:
    // The headers differ on purpose of comparison: edit() writes "id,name", so a replaced networth
    // table can be told from the "id" one set up here. No income table exists, which leaves that
    // name free for tests of a missing table.
    void SetUp() override {
        folder_.write("networth_x.csv", "id\n1\n");
        folder_.write("goals_x.csv", "id,name\n1,Car\n");
        folder_.write("accounts_x.csv", "id,name\n");
        folder_.write("ef_x.csv", "id\n");
    }
    // The result has three outcomes: an error, success with an empty optional when no backup was
    // asked for, and success with the backup's path. Tests that pass no installer go through the
    // real one.
    Result<std::optional<std::string>> write(const std::vector<KvrWrite>& writes, bool backup = false,
                                             const TableInstaller& install = install_table_if_unchanged) {
        return write_kvr_page_edits(folder_.path(), "_x", writes, backup, kTime, install);
    }
    TempFolder folder_;
};

TEST_F(KvrPageEdits, WritesExactlyWhatWasSent) {
    // The second row is shorter than the header and must stay so: {"2"} becomes the line "2" with
    // no padding comma. The field "Car, new" holds a comma and therefore needs quotes.
    const auto written = write({edit("goals", hash_of(folder_, "goals_x.csv"), {{"1", "Car, new"}, {"2"}}),
                                KvrWrite{"planned", {}, {}, std::nullopt}});
    ASSERT_TRUE(written.has_value()) << written.error().text();
    // The outer value is success, the inner one the backup path, which is empty because backup
    // defaults to false here.
    EXPECT_FALSE(written->has_value());
    EXPECT_EQ(folder_.read("goals_x.csv"), "id,name\n1,\"Car, new\"\n2\n");
    EXPECT_EQ(folder_.read("planned_x.csv"), "\"\"\n");  // a new table with an empty header
    EXPECT_FALSE(fs::exists(folder_ / ".goals_x.csv.tmp"));
}

TEST_F(KvrPageEdits, RefusesWritesThatDoNotMatchWhatWasLoaded) {
    // The same hex digits in capitals must count as another fingerprint: the comparison is of the
    // text, not of the number it spells.
    std::string upper = hash_of(folder_, "goals_x.csv");
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string changed =
        "Kavero's goals file changed since it was loaded (in KVR or by a sync). Nothing was saved: reload and make the "
        "change again.";
    // Each case gives a label for failures, the writes and the exact message. The fingerprint of
    // an empty text is not the same as no fingerprint: it claims that an empty file was loaded, so
    // it is refused where no file exists. The last case puts a valid write first to show that one
    // bad write holds back the good one too.
    const std::vector<std::tuple<const char*, std::vector<KvrWrite>, std::string>> cases{
        {"another fingerprint", {edit("goals", fingerprint_of("other"))}, changed},
        {"upper-case hex", {edit("goals", upper)}, changed},
        {"no fingerprint over a file", {edit("goals", std::nullopt)}, changed},
        {"empty fingerprint over a file", {edit("goals", "")}, changed},
        {"a fingerprint for a missing file",
         {edit("income", fingerprint_of(""))},
         "Kavero's income file changed since it was loaded (in KVR or by a sync). Nothing was saved: reload and make "
         "the change again."},
        {"a capital letter", {edit("Networth", std::nullopt)}, "not a Kavero file: Networth"},
        {"a file name", {edit("networth.csv", std::nullopt)}, "not a Kavero file: networth.csv"},
        {"a good write before a bad one",
         {edit("networth", hash_of(folder_, "networth_x.csv")), edit("goals", std::nullopt)},
         changed},
    };
    // The cases share one folder, which works because each refusal has to leave the tables as they
    // were.
    for (const auto& [what, writes, message] : cases) {
        const auto written = write(writes, true);
        ASSERT_FALSE(written.has_value()) << what;
        EXPECT_EQ(written.error().text(), message) << what;
        EXPECT_EQ(folder_.read("networth_x.csv"), "id\n1\n") << what;
        EXPECT_EQ(folder_.read("goals_x.csv"), "id,name\n1,Car\n") << what;
        // A backup was asked for in each case, so its absence shows that the checks come before
        // the backup is made.
        EXPECT_FALSE(fs::exists(kvr_backups_folder(folder_.path()))) << what;
    }
}

TEST_F(KvrPageEdits, RefusesAnotherDataSet) {
    // A second networth file with another suffix is enough to refuse the write to "_x", even
    // though the fingerprint sent for networth_x.csv is right.
    folder_.write("networth_a.csv", "id\n");
    const auto written = write({edit("networth", hash_of(folder_, "networth_x.csv"))});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "Kavero's data set in this folder changed. Reload and try again.");
}

TEST_F(KvrPageEdits, TheBackupHoldsEveryFileOfTheDataSet) {
    // With no writes at all the backup is still made, and it covers the data set rather than the
    // tables being edited.
    const auto written = write({}, true);
    ASSERT_TRUE(written.has_value());
    const fs::path backup = kvr_backups_folder(folder_.path()) / "20250131_184502 before KVR page edits";
    EXPECT_EQ(*written, backup.string());
    EXPECT_EQ(names_in(backup), (std::vector<std::string>{"accounts_x.csv", "ef_x.csv", "goals_x.csv",
                                                          "networth_x.csv"}));
}

TEST_F(KvrPageEdits, AFailedReplacementPutsBackTheTablesAlreadyReplaced) {
    // The order matters: networth and goals are replaced, accounts is the third and fails, and
    // income, a new table, is never reached.
    const std::vector<KvrWrite> writes{edit("networth", hash_of(folder_, "networth_x.csv")),
                                       edit("goals", hash_of(folder_, "goals_x.csv")),
                                       edit("accounts", hash_of(folder_, "accounts_x.csv")),
                                       edit("income", std::nullopt)};
    const auto before = std::vector<std::string>{folder_.read("networth_x.csv"), folder_.read("goals_x.csv"),
                                                 folder_.read("accounts_x.csv")};
    int calls = 0;
    const auto failing_third = [&](const PreparedTable& table, const std::optional<std::string>& expected) -> Result<bool> {
        // Only the third call fails. Calls before and after it go to the real installer, so the
        // first two tables really are replaced on disk and have to be put back.
        if (++calls == 3) return std::unexpected(AppError::invalid("disk full"));
        return install_table_if_unchanged(table, expected);
    };
    const auto written = write(writes, false, failing_third);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "disk full");
    EXPECT_EQ((std::vector<std::string>{folder_.read("networth_x.csv"), folder_.read("goals_x.csv"),
                                        folder_.read("accounts_x.csv")}),
              before);
    EXPECT_FALSE(fs::exists(folder_ / "income_x.csv"));
    // The exact list of names also rules out a leftover temporary, a new income table and a
    // backups folder, as none was asked for.
    EXPECT_EQ(names_in(folder_.path()),
              (std::vector<std::string>{"accounts_x.csv", "ef_x.csv", "goals_x.csv", "networth_x.csv"}));
}

// A fixed temporary name let a link planted there send the new table to the
// link's target, and left the table itself a link.
TEST_F(KvrPageEdits, ALinkPlantedAtATemporaryNameIsNeverWrittenThrough) {
    // The victim lies beside the temporary folder, outside it. Its name includes the folder's own
    // name so that tests running at once don't share one.
    folder_.write("../victim-of-" + folder_.path().filename().string(), "keep me\n");
    const fs::path victim = folder_.path().parent_path() / ("victim-of-" + folder_.path().filename().string());
    // Links wait at the predictable temporary names of both tables. A writer that opened such a
    // name would follow the link and overwrite the victim.
    fs::create_symlink(victim, folder_ / ".networth_x.csv.tmp");
    fs::create_symlink(victim, folder_ / ".goals_x.csv.tmp");
    ASSERT_TRUE(write({edit("networth", hash_of(folder_, "networth_x.csv")), edit("goals", hash_of(folder_, "goals_x.csv"))})
                    .has_value());
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me\n");
    // symlink_status looks at the entry itself. A plain is_regular_file on the path would follow a
    // link and pass for the victim behind it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "networth_x.csv")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "goals_x.csv")));
    EXPECT_EQ(folder_.read("networth_x.csv"), "id,name\n1,x\n");
    // The victim is not inside the temporary folder, so it is removed here by hand.
    fs::remove(victim);
}

// Kavero may save a table between the check and the rename: it is compared
// once more right before, and then nothing of the write stays.
TEST_F(KvrPageEdits, ATableSavedByKaveroMeanwhileRefusesTheWholeSet) {
    const auto before = folder_.read("networth_x.csv");
    int calls = 0;
    // The first call installs networth, after the fingerprints of both tables were found right.
    // Saving goals at that point makes its expected fingerprint stale, and the second call,
    // through the real installer, must notice.
    const auto kavero_saves_goals = [&](const PreparedTable& table, const std::optional<std::string>& expected) -> Result<bool> {
        if (++calls == 1) folder_.write("goals_x.csv", "id,name\n1,Car\n2,House\n");
        return install_table_if_unchanged(table, expected);
    };
    const auto written = write({edit("networth", hash_of(folder_, "networth_x.csv")),
                                edit("goals", hash_of(folder_, "goals_x.csv"))},
                               false, kavero_saves_goals);
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().text().starts_with("Kavero's goals file changed")) << written.error().text();
    // Networth had already been replaced when goals was refused, so its old text has to come back.
    EXPECT_EQ(folder_.read("networth_x.csv"), before);
    // Goals keeps the rows Kavero just saved. Putting back the text from the start of the write
    // would lose "House".
    EXPECT_EQ(folder_.read("goals_x.csv"), "id,name\n1,Car\n2,House\n");
    EXPECT_EQ(names_in(folder_.path()),
              (std::vector<std::string>{"accounts_x.csv", "ef_x.csv", "goals_x.csv", "networth_x.csv"}));
}

TEST_F(KvrPageEdits, TwoWritesOfOneTableEndWithTheSecond) {
    const auto hash = hash_of(folder_, "goals_x.csv");
    // Both writes carry the fingerprint of the file as loaded. The second must not be refused
    // because the first one changed the table.
    ASSERT_TRUE(write({edit("goals", hash, {{"1", "first"}}), edit("goals", hash, {{"1", "second"}})}).has_value());
    EXPECT_EQ(folder_.read("goals_x.csv"), "id,name\n1,second\n");
}

TEST_F(KvrPageEdits, BacksUpAtMostOncePerIntervalForOneDataSet) {
    // Time moves only when the test adds to this variable. The clock below captures it by
    // reference, so each addition is seen by the next call.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const SteadyClock clock = [&now] { return now; };
    // The spaces around the path must be trimmed, or the folder would not be found.
    const std::string folder = "  " + folder_.path().string() + " ";
    // Sends no tables, so the one thing that varies from call to call is whether a backup was due.
    const auto backed_up = [&](std::string_view suffix) {
        auto written = write_kvr_tables(folder, suffix, {}, clock);
        EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().text());
        return written && written->backup.has_value();
    };
    folder_.write("networth_a.csv", "id\n");
    EXPECT_TRUE(backed_up("_a"));
    now += std::chrono::seconds(60);
    EXPECT_FALSE(backed_up("_a"));
    // 60 + 839 = 899 seconds after the first backup, one short of the interval. The next second
    // makes 900, and a backup is due again.
    now += std::chrono::seconds(839);
    EXPECT_FALSE(backed_up("_a"));
    now += std::chrono::seconds(1);
    EXPECT_TRUE(backed_up("_a"));
    // A refused write leaves the record as it was.
    EXPECT_FALSE(write_kvr_tables(folder, "_x", {}, clock).has_value());
    // Ten seconds after the last backup of "_a" none is due. Had the refused write to "_x"
    // replaced the record, this call would make another one.
    now += std::chrono::seconds(10);
    EXPECT_FALSE(backed_up("_a"));
    // A path of nothing but spaces counts as not set once it is trimmed.
    EXPECT_EQ(write_kvr_tables(" ", "_a", {}, clock).error().text(),
              "Kavero's data folder isn't set yet (Export page).");
}

TEST(KvrWriteJson, ReadsAnObjectOrFourValues) {
    // An object may have its keys in any order, an unknown key such as "other" is ignored, and a
    // null hash reads as none. An array gives the four values by position: base, header, rows,
    // hash.
    const auto object = read_kvr_write_json(nlohmann::json::parse(
        R"({"rows":[["1"]],"header":["id"],"base":"goals","expectedHash":null,"other":1})"));
    ASSERT_TRUE(object.has_value()) << object.error();
    EXPECT_EQ(object->base, "goals");
    EXPECT_EQ(object->rows, (CsvRows{{"1"}}));
    EXPECT_FALSE(object->expected_hash.has_value());
    const auto array = read_kvr_write_json(nlohmann::json::parse(R"(["goals",["id"],[],"ab"])"));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->expected_hash, "ab");
    // The messages are compared word for word. The first object lacks expectedHash as well as
    // header, yet the message names only `header`. Too few and too many array values are worded
    // differently.
    const std::vector<std::pair<std::string, std::string>> failures{
        {R"({"base":"goals","rows":[]})", "missing field `header`"},
        {R"(["goals",["id"],[]])", "invalid length 3, expected struct KvrWrite with 4 elements"},
        {R"(["goals",["id"],[],null,1])", "invalid length 5, expected fewer elements in array"},
        {R"("goals")", "invalid type: string \"goals\", expected struct KvrWrite"},
    };
    for (const auto& [text, message] : failures) {
        EXPECT_EQ(read_kvr_write_json(nlohmann::json::parse(text)).error(), message) << text;
    }
}

// Unlike the fixture above, this one starts with an empty folder: each test lays out its own
// tables and backups.
class KvrBackups : public ::testing::Test {
protected:
    fs::path backups() const { return kvr_backups_folder(folder_.path()); }
    TempFolder folder_;
};

TEST_F(KvrBackups, ListsBackupFoldersNewestFirst) {
    // A folder that has no backups folder yet gives an empty list, not an error.
    EXPECT_TRUE(list_kvr_backups(folder_.path()).empty());
    for (const char* name : {"20250131_184502", "20250201_090000", "20250131_184502 before restore",
                             "20250131_184502 before KVR page edits"}) {
        fs::create_directories(backups() / name);
    }
    // A plain file among the backups must not be listed.
    folder_.write(".kavero-automation-backups/notes.txt", "x");
    // The order is descending by name, byte by byte. For the same stamp "before restore" comes
    // ahead of "before KVR", as "r" sorts above "K", and the bare stamp comes last because it is a
    // prefix of the others.
    EXPECT_EQ(list_kvr_backups(folder_.path()),
              (std::vector<std::string>{(backups() / "20250201_090000").string(),
                                        (backups() / "20250131_184502 before restore").string(),
                                        (backups() / "20250131_184502 before KVR page edits").string(),
                                        (backups() / "20250131_184502").string()}));
}

TEST_F(KvrBackups, RestoreCopiesTheCsvFilesBackAfterASafetyBackup) {
    folder_.write(".kavero-automation-backups/20250131_184502/income_x.csv", "id\nold\n");
    folder_.write(".kavero-automation-backups/20250131_184502/goals_x.csv", "id\ngoal\n");
    // Neither this file nor X.CSV below may be restored: the ending has to be ".csv" in small
    // letters.
    folder_.write(".kavero-automation-backups/20250131_184502/notes.txt", "not a table");
    folder_.write(".kavero-automation-backups/20250131_184502/X.CSV", "no");
    folder_.write("income_x.csv", "id\nnew\n");
    // The chosen backup has no networth table. A restore copies files in but does not remove those
    // the backup lacks, so this one must survive.
    folder_.write("networth_x.csv", "id\nstays\n");
    const auto chosen = (backups() / "20250131_184502").string();
    const auto safety = restore_kvr_backup_files(folder_.path(), chosen, "20250201_090000");
    ASSERT_TRUE(safety.has_value()) << safety.error().text();
    EXPECT_EQ(*safety, (backups() / "20250201_090000 before restore").string());
    EXPECT_EQ(folder_.read("income_x.csv"), "id\nold\n");
    EXPECT_EQ(folder_.read("goals_x.csv"), "id\ngoal\n");
    EXPECT_EQ(folder_.read("networth_x.csv"), "id\nstays\n");
    EXPECT_FALSE(fs::exists(folder_ / "notes.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "X.CSV"));
    // The safety backup holds just what the restore overwrote. Goals did not exist before and
    // networth was not touched, so neither is in it.
    EXPECT_EQ(names_in(*safety), (std::vector<std::string>{"income_x.csv"}));
    EXPECT_EQ(folder_.read(".kavero-automation-backups/20250201_090000 before restore/income_x.csv"), "id\nnew\n");

    // Restoring the safety backup undoes the restore, behind a backup of its own.
    const auto undone = restore_kvr_backup_files(folder_.path(), *safety, "20250201_090000");
    ASSERT_TRUE(undone.has_value());
    // The stamp is the same as before, so the name "20250201_090000 before restore" is taken, and
    // " (2)" is added rather than filling the existing folder.
    EXPECT_EQ(*undone, (backups() / "20250201_090000 before restore (2)").string());
    EXPECT_EQ(folder_.read("income_x.csv"), "id\nnew\n");
}

// A kill while a backup is being filled leaves some copies and a temporary
// (a copy half written); before backups were filled under an unfinished
// name, such a folder was listed first and restored in part. Neither form is
// listed or restored, and the next backup sweeps them, moving the old form
// aside first.
TEST_F(KvrBackups, BackupsCutShortAreNeverOfferedAndTheirTemporariesAreSwept) {
    const std::string temporary = "networth_x.csv.tmp-2147483646-1f2e";  // a writer no longer running
    folder_.write(".kavero-automation-backups/20250131_184502/income_x.csv", "id\nwhole\n");
    folder_.write(".kavero-automation-backups/20250131_184502/networth_x.csv", "id\nwhole\n");
    folder_.write(".kavero-automation-backups/20250202_100000/income_x.csv", "id\ncut\n");
    // This folder has an ordinary backup name and is newer than the whole one. The temporary
    // inside is what tells that it was cut short.
    folder_.write(".kavero-automation-backups/20250202_100000/" + temporary, "id\nha");
    folder_.write(".kavero-automation-backups/.unfinished-20250203_100000 before restore/income_x.csv", "id\ncut\n");
    folder_.write(".kavero-automation-backups/.unfinished-20250203_100000 before restore/" + temporary, "id\nha");
    const std::string whole = (backups() / "20250131_184502").string();
    EXPECT_EQ(list_kvr_backups(folder_.path()), std::vector<std::string>{whole});
    // Leaving such folders out of the list is not enough, since a caller may pass a path it got
    // elsewhere: the restore has to refuse them by itself.
    for (const char* cut : {"20250202_100000", ".unfinished-20250203_100000 before restore"}) {
        const auto restored = restore_kvr_backup_files(folder_.path(), (backups() / cut).string(), kTime);
        ASSERT_FALSE(restored.has_value()) << cut;
        EXPECT_EQ(restored.error().text(), "not one of this folder's Kavero backups") << cut;
    }
    EXPECT_FALSE(fs::exists(folder_ / "income_x.csv"));

    const auto safety = restore_kvr_backup_files(folder_.path(), whole, "20250204_100000");
    ASSERT_TRUE(safety.has_value()) << safety.error().text();
    EXPECT_EQ(folder_.read("income_x.csv"), "id\nwhole\n");
    // No tables stood in the folder, so there was nothing for this restore to replace, yet its
    // safety backup is made and listed all the same.
    EXPECT_EQ(list_kvr_backups(folder_.path()),
              (std::vector<std::string>{(backups() / "20250204_100000 before restore").string(), whole}));
    EXPECT_EQ(names_in(backups()), (std::vector<std::string>{"20250131_184502", "20250204_100000 before restore"}));
}

// Unfinished backups stayed for ever: the one a failed copy left, and those
// of makers killed. They go, with the next opening of the folder, unless
// their maker still runs (it holds a lock on its own); folders not named as
// this program names them are left alone.
TEST_F(KvrBackups, UnfinishedBackupsGoUnlessTheirMakerStillRuns) {
    folder_.write("networth_x.csv", "id\n1\n");
    // A named pipe is not a regular file, so the backup fails at this table while networth_x.csv,
    // listed first, can be copied.
    ASSERT_EQ(::mkfifo((folder_ / "income_x.csv").c_str(), 0600), 0);  // a copy of it fails
    const auto failed = make_kvr_backup(folder_.path(), kTime, {folder_ / "networth_x.csv", folder_ / "income_x.csv"});
    ASSERT_FALSE(failed.has_value());
    // Neither a finished nor an unfinished folder may stay. The backups folder itself does exist,
    // as names_in would throw on a missing one.
    EXPECT_EQ(names_in(backups()), std::vector<std::string>{});

    const std::string temporary = "networth_x.csv.tmp-2147483646-1f2e";  // a writer no longer running
    // The first three follow the program's naming, with and without a label and a " (2)" counter.
    // The last has the prefix but no time stamp, so it must never be swept.
    for (const char* name : {".unfinished-20250202_100000", ".unfinished-20250202_100000 before KVR page edits (2)",
                             ".unfinished-20250203_100000 before restore", ".unfinished-my notes"}) {
        folder_.write(fs::path(".kavero-automation-backups") / name / "income_x.csv", "id\ncut\n");
        folder_.write(fs::path(".kavero-automation-backups") / name / temporary, "id\nha");
    }
    const fs::path live = backups() / ".unfinished-20250203_100000 before restore";
    // The lock is taken on the unfinished folder itself and the descriptor is left open on
    // purpose. flock lasts as long as the open file does, so the kernel frees it when the process
    // dies, even by a kill that lets it clean up nothing.
    testing::StoppedChild maker([&] {
        const int fd = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    });
    // Without this check a child that failed to take the lock would look like a sweep that removed
    // a live folder.
    ASSERT_TRUE(maker.started());
    ASSERT_TRUE(open_kvr_folder(folder_.path()).has_value());
    EXPECT_EQ(names_in(backups()), (std::vector<std::string>{".unfinished-20250203_100000 before restore",
                                                             ".unfinished-my notes"}));
    // The live folder's contents are left alone too, including a temporary whose name would get it
    // swept elsewhere.
    EXPECT_EQ(names_in(live), (std::vector<std::string>{"income_x.csv", temporary}));
    maker.kill();
    // With the lock gone, the same folder that was spared a moment ago is swept by the next
    // opening.
    ASSERT_TRUE(open_kvr_folder(folder_.path()).has_value());
    EXPECT_EQ(names_in(backups()), std::vector<std::string>{".unfinished-my notes"});
}

// What a backup folder holds may have been put there by anyone: a restore
// refuses one too large to hold before it reads any of it.
TEST_F(KvrBackups, RestoreRefusesABackupTooLargeToHold) {
    const fs::path large = backups() / "20250131_184502";
    fs::create_directories(large);
    // 20 files of 60 MiB make 1200 MiB, above both the 256 MiB limit and the 512 MiB of memory
    // allowed below, so a restore that read them all before refusing would not get through.
    for (int i = 0; i < 20; ++i) {
        // Sparse: 60 MiB each that take no disk.
        std::ofstream(large / fmt::format("table{}_x.csv", i));
        fs::resize_file(large / fmt::format("table{}_x.csv", i), std::uintmax_t{60} << 20);
    }
    folder_.write("table0_x.csv", "id\nnow\n");
    // The exit code tells the outcomes apart: 0 for the expected refusal, 1 for a restore that
    // went through, 2 for another error.
    const int code = testing::exit_code_within(std::size_t{512} << 20, [&] {
        const auto restored = restore_kvr_backup_files(folder_.path(), large.string(), kTime);
        if (restored) return 1;
        return restored.error().text() ==
                       "the backup's files and the ones they would replace hold more than 256 MiB; nothing was restored"
                   ? 0
                   : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(folder_.read("table0_x.csv"), "id\nnow\n");

    const fs::path many = backups() / "20250201_090000";
    fs::create_directories(many);
    // 300 files of three bytes are 900 bytes in total, far below the size limit, so it is the
    // count alone that refuses this backup.
    for (int i = 0; i < 300; ++i) std::ofstream(many / fmt::format("t{}_x.csv", i)) << "id\n";
    const auto restored = restore_kvr_backup_files(folder_.path(), many.string(), kTime);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().text(), "the backup holds more than 256 csv files; nothing was restored");
    EXPECT_FALSE(fs::exists(folder_ / "t0_x.csv"));
}

TEST_F(KvrBackups, RestoreRefusesPathsOutsideTheBackupsFolder) {
    folder_.write(".kavero-automation-backups/20250131_184502/income_x.csv", "id\n");
    folder_.write("elsewhere/income_x.csv", "id\nevil\n");
    // The link has a place among the backups and leads to a folder with a csv file in it, so a
    // check that followed it would find something to restore.
    fs::create_symlink(folder_ / "elsewhere", backups() / "link");
    fs::create_directories(backups() / "empty");
    // Both paths with ".." lead to the existing "elsewhere" folder, so they are refused for where
    // they point and not for being missing. The backups folder itself is no backup either. The
    // empty folder is in the right place and therefore gets a message of its own.
    const std::vector<std::pair<std::string, std::string>> cases{
        {(backups() / ".." / "elsewhere").string(), "not one of this folder's Kavero backups"},
        {(backups() / "20250131_184502" / ".." / ".." / "elsewhere").string(), "not one of this folder's Kavero backups"},
        {(backups() / "link").string(), "not one of this folder's Kavero backups"},
        {backups().string(), "not one of this folder's Kavero backups"},
        {(backups() / "missing").string(), "not one of this folder's Kavero backups"},
        {(folder_ / "elsewhere").string(), "not one of this folder's Kavero backups"},
        {"", "not one of this folder's Kavero backups"},
        {(backups() / "empty").string(), "the backup has no files"},
    };
    for (const auto& [path, message] : cases) {
        const auto restored = restore_kvr_backup_files(folder_.path(), path, kTime);
        ASSERT_FALSE(restored.has_value()) << path;
        EXPECT_EQ(restored.error().text(), message) << path;
    }
    // Both the good backup and "elsewhere" hold an income_x.csv, so this file would appear if one
    // of the refused paths had been copied from.
    EXPECT_FALSE(fs::exists(folder_ / "income_x.csv"));
}

}  // namespace
}  // namespace kz
