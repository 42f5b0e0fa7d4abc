#include "store/read_failures.h"

#include <gtest/gtest.h>

#include <thread>

#include "../hostile_files.h"
#include "../preloaded_run.h"
#include "../stopped_lock_holder.h"
#include "../temp_folder.h"

namespace kz {
namespace {

TEST(ReadFailures, SlashPath) {
    EXPECT_EQ(slash_path("/home/me/Statements/Bank/2026-04/Me - Bank - april.pdf"), "Bank/2026-04/Me - Bank - april.pdf");
    EXPECT_EQ(slash_path("april.pdf"), "april.pdf");
    EXPECT_EQ(slash_path("2026-04/april.pdf"), "2026-04/april.pdf");
}

TEST(ReadFailures, MissingOrDamagedFileIsEmpty) {
    testing::TempFolder folder;
    const auto db = folder / "transactions.sqlite";
    EXPECT_TRUE(load_read_failures(db).empty());
    folder.write("read-failures.yaml", "[not, a, mapping]\n");
    EXPECT_TRUE(load_read_failures(db).empty());
}

// A read-failures.yaml that cannot be read is left as it is and the run is
// told why, naming the file: replacing it would drop what it holds. Before,
// a FIFO there held the update for ever and a link to /dev/zero read until
// memory ran out.
TEST(ReadFailures, AFileThatCannotBeReadIsLeftAndNamed) {
    namespace fs = std::filesystem;
    constexpr std::size_t kBound = std::size_t{32} << 20;
    for (const testing::Planted planted : testing::kEveryPlanted) {
        SCOPED_TRACE(testing::name_of(planted));
        testing::TempFolder folder;
        const auto db = folder / "transactions.sqlite";
        const auto file = read_failures_file(db);
        testing::plant(planted, file, kBound);
        const auto answer = testing::answer_of_child([&] {
            const auto stored = store_read_failures(db, {}, {{"Bank/2026-04/april.pdf", "could not read PDF"}});
            return stored ? std::string("stored") : stored.error().text();
        });
        ASSERT_TRUE(answer.has_value()) << "no answer within the child's bounds";
        const std::string expected = planted == testing::Planted::Oversized
                                         ? file.string() + " is larger than 32 MiB"
                                         : file.string() + " is not a regular file";
        EXPECT_NE(answer->find(expected), std::string::npos) << *answer;
        const auto left = fs::symlink_status(file);
        EXPECT_FALSE(fs::is_regular_file(left) && fs::file_size(file) <= kBound) << "replaced";
    }
}

TEST(ReadFailures, OnlyTheRunsOwnChangesAreApplied) {
    testing::TempFolder folder;
    const auto db = folder / "transactions.sqlite";
    folder.write("read-failures.yaml", "a: old\nb: kept\n");
    // Another run wrote "c" after this run had read the file.
    const ReadFailures before{{"a", "old"}, {"b", "kept"}};
    folder.write("read-failures.yaml", "a: old\nb: kept\nc: theirs\n");
    store_read_failures(db, before, {{"b", "kept"}, {"d", "mine"}});
    EXPECT_EQ(load_read_failures(db), (ReadFailures{{"b", "kept"}, {"c", "theirs"}, {"d", "mine"}}));
}

TEST(ReadFailures, NothingChangedWritesNothing) {
    testing::TempFolder folder;
    store_read_failures(folder / "db.sqlite", {{"a", "x"}}, {{"a", "x"}});
    EXPECT_FALSE(std::filesystem::exists(folder / "read-failures.yaml"));
}

TEST(ReadFailures, RunsAtTheSameTimeKeepEachOthersEntries) {
    testing::TempFolder folder;
    const auto db = folder / "transactions.sqlite";
    std::vector<std::thread> runs;
    for (int i = 0; i < 8; ++i) {
        runs.emplace_back([&, i] { store_read_failures(db, {}, {{"file" + std::to_string(i), "failed"}}); });
    }
    for (auto& t : runs) t.join();
    EXPECT_EQ(load_read_failures(db).size(), 8u);
    // The lock is on the folder: nothing but the file is left among the statements.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"read-failures.yaml"});
}

// Where the statements folder refuses locks (a network folder answering
// ENOLCK, tests/tools/no_flock_shim.cpp), the file is still written, and
// runs of one process at the same time still keep each other's entries.
TEST(ReadFailures, AFolderWithoutLocksStillGetsTheFile) {
    const int status = testing::run_preloaded(
        KZ_NO_FLOCK_SHIM, "ReadFailures.OnlyTheRunsOwnChangesAreApplied:ReadFailures.RunsAtTheSameTimeKeepEachOthersEntries",
        {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A copy of the program stopped while it holds the folder's lock must not
// hold up every later run: the wait ends as busy and the file is left alone.
TEST(ReadFailures, AStoppedHolderOfTheLockMakesTheWriteBusy) {
    testing::TempFolder folder;
    const auto db = folder / "transactions.sqlite";
    folder.write("read-failures.yaml", "a: old\n");
    {
        testing::StoppedLockHolder holder(folder.path());
        ASSERT_TRUE(holder.stopped());
        const auto stored = store_read_failures(db, {}, {{"b", "new"}}, std::chrono::milliseconds(200));
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error().text(),
                  "The statements folder is busy: another update or another window of this program is writing it. "
                  "Try again in a moment.");
        EXPECT_EQ(folder.read("read-failures.yaml"), "a: old\n");
    }
    ASSERT_TRUE(store_read_failures(db, {}, {{"b", "new"}}).has_value());
    EXPECT_EQ(load_read_failures(db), (ReadFailures{{"a", "old"}, {"b", "new"}}));
}

TEST(ReadFailures, TheLockFileOfEarlierVersionsGoes) {
    testing::TempFolder folder;
    const auto db = folder / "transactions.sqlite";
    folder.write("read-failures.yaml.lock", "");
    remove_old_read_failures_lock(db);
    EXPECT_FALSE(std::filesystem::exists(folder / "read-failures.yaml.lock"));
}

}  // namespace
}  // namespace kz
