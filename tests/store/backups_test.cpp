/*
 * Exercises taking, listing, pruning and restoring database backups on real files in a temporary
 * store. backup_database copies the live database into a folder beside it and prunes old copies.
 * list_database_backups reads that folder back newest first, and restore_database first saves the
 * live state as one more backup and then replaces it with the chosen one. Tests either take real
 * backups or plant files with chosen names, then judge by the listed names and by which statements
 * the databases hold. Refused restores must leave both the live database and the list as they
 * were.
 */
#include "store/backups.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

#include "environment_for_test.h"
#include "file_modes.h"
#include "store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;

// The tests plant files here with place() and look at them through names(), which goes by the
// listing under test, so a file the listing rejects is absent from names() though it lies in the
// folder. Statements are told apart by their identity: add_statement() stores it and identities()
// reads it back from file_hash.
class Backups : public StoreTest {
protected:
    fs::path folder() { return db_path_.parent_path() / ".db-backups"; }
    // Makes the folder on demand, so that a test which has placed nothing yet can still check what
    // happens without one. The content matters where a size or a broken file is tested.
    void place(const std::string& name, const std::string& content = "x") {
        fs::create_directories(folder());
        std::ofstream(folder() / name) << content;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& b : list_database_backups(db_path_)) out.push_back(fs::path(b.path).filename());
        return out;
    }
    // A stored statement per call, so each state of the database is told apart.
    void add_statement(Connection& connection, const std::string& identity) {
        save(connection, identity, "/s/" + identity + ".pdf", {{}, {row(1, 2024, 3, 1, 1)}});
    }
    std::vector<std::string> identities(Connection& connection) {
        return column_of(connection, "SELECT file_hash FROM statements ORDER BY file_hash");
    }
};

TEST(BackupReasonChars, KeepsLettersDigitsHyphenAndSpace) {
    // A character that is not kept becomes one underscore and runs are not merged: the two dots
    // and the backslash before "up" give three. Letters and digits count in any script here, not
    // just ASCII, and so do number signs such as ½.
    const struct {
        const char* reason;
        const char* expected;
    } cases[] = {
        {"apply rules", "apply rules"}, {"a/b:c", "a_b_c"},     {"", ""},
        {"grüße 2", "grüße 2"},         {"日本語-٣", "日本語-٣"}, {"x.y\tz", "x_y_z"},
        {"..\\up", "___up"},            {"½Ⅻ", "½Ⅻ"},
    };
    for (const auto& c : cases) EXPECT_EQ(backup_reason_chars(c.reason), c.expected) << c.reason;
}

TEST_F(Backups, ListsOnlyNamesOfTheBackupShapeNewestFirst) {
    // Listing a folder that does not exist gives an empty list and must not create the folder as a
    // side effect.
    EXPECT_TRUE(list_database_backups(db_path_).empty());
    EXPECT_FALSE(fs::exists(folder()));
    // Five bytes of content, which come back as the size 5 in the expected entry below.
    place("2024-05-01 09-30-00 apply rules.sqlite", "12345");
    place("2024-05-01 09-30-00.sqlite");
    // The doubled space before the reason and the space after it must be trimmed. The counter
    // stays part of the reason.
    place("2024-06-01 00-00-00  parser run (2) .sqlite");
    place("notes.txt");
    place("x.sqlite");
    // The second digit of the day is replaced by a two-byte UTF-8 letter, so the name resembles a
    // backup's but has no valid date and must be left out.
    place("2024-05-0\xC3\xA9 09-30-00 x.sqlite");
    const auto backups = list_database_backups(db_path_);
    ASSERT_EQ(backups.size(), 3u);
    EXPECT_EQ(backups[0].reason, "parser run (2)");
    EXPECT_EQ(backups[0].when, "2024-06-01 00:00:00");
    EXPECT_EQ(backups[1], (DbBackup{path_text(folder() / "2024-05-01 09-30-00.sqlite"),
                                    "2024-05-01 09:30:00", "", 1}));
    EXPECT_EQ(backups[2], (DbBackup{path_text(folder() / "2024-05-01 09-30-00 apply rules.sqlite"),
                                    "2024-05-01 09:30:00", "apply rules", 5}));
}

TEST_F(Backups, SameSecondSameReasonGetsACounter) {
    auto connection = open();
    // The counter appears only if the copies fall within one second, which the test cannot force.
    // It tries up to five times, emptying the folder each time so that no earlier copy influences
    // the counters.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(folder());
        std::vector<fs::path> made;
        for (int i = 0; i < 3; ++i) made.push_back(backup_database(connection, db_path_, "a/b").value());
        // The list is sorted by time, so if its first and last entries share a second, the one
        // between them does too.
        const auto listed = list_database_backups(db_path_);
        if (listed[0].when != listed[2].when) continue;  // the clock ticked in between
        // The time stamp takes 19 characters and " a_b" another 4, which makes 23. The slash of
        // the reason has become an underscore in the file name.
        const std::string stem = made[0].filename().string().substr(0, 23);
        EXPECT_EQ(made[0].filename(), stem + ".sqlite");
        EXPECT_EQ(made[1].filename(), stem + " (2).sqlite");
        EXPECT_EQ(made[2].filename(), stem + " (3).sqlite");
        EXPECT_EQ(stem.substr(19), " a_b");
        std::vector<std::string> reasons;
        for (const auto& b : listed) reasons.push_back(b.reason);
        // Sorted because this test is about the names; the order within one second has a test of
        // its own.
        std::sort(reasons.begin(), reasons.end());
        EXPECT_EQ(reasons, (std::vector<std::string>{"a_b", "a_b (2)", "a_b (3)"}));
        return;
    }
    FAIL() << "no three backups within one second";
}

TEST_F(Backups, KeepsTheTenNewest) {
    // Exactly ten, the limit, so that the next backup must push out one: the first of January goes
    // and the second becomes the oldest.
    for (int day = 1; day <= 10; ++day)
        place(fmt::format("2020-01-{:02} 00-00-00 old.sqlite", day));
    place("notes.txt");
    auto connection = open();
    const fs::path made = backup_database(connection, db_path_, "apply rules").value();
    auto listed = names();
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed.front(), made.filename());
    EXPECT_EQ(listed.back(), "2020-01-02 00-00-00 old.sqlite");
    // Pruning counts and deletes backups only; a file with another kind of name outlives it.
    EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
    (void)backup_database(connection, db_path_, "apply rules").value();
    EXPECT_EQ(names().size(), 10u);
    EXPECT_EQ(names().back(), "2020-01-03 00-00-00 old.sqlite");
}

// When summer time ends the clock shows an hour (half an hour on Lord Howe)
// twice, and the names, which hold the local time, no longer sort in the
// order the copies were made; the ten newest must still be the ones kept.
TEST_F(Backups, TheClockGoingBackKeepsTheTenNewestInTheirOrder) {
    const struct {
        const char* zone;
        std::time_t clock_goes_back;  // UTC
    } cases[] = {
        {"Europe/Berlin", 1761440400},        // 2025-10-26 03:00 CEST becomes 02:00 CET
        {"America/New_York", 1762063200},     // 2025-11-02 02:00 EDT becomes 01:00 EST
        {"Australia/Lord_Howe", 1743865200},  // 2025-04-06 02:00 +11 becomes 01:30 +1030
    };
    auto connection = open();
    for (const auto& c : cases) {
        testing::EnvironmentForTest zone("TZ", c.zone);
        fs::remove_all(folder());
        // Every five minutes from forty minutes before the change to ten after.
        std::vector<std::string> oldest_first;
        // Eleven copies, from -40 to +10 in steps of 5. In Berlin they run from 02:20 to 02:55 and
        // then from 02:00 to 02:10, so the last three have names that sort before the first eight.
        for (int minutes = -40; minutes <= 10; minutes += 5) {
            const std::time_t made = c.clock_goes_back + minutes * 60;
            std::tm local{};
            localtime_r(&made, &local);
            char stem[32];
            std::strftime(stem, sizeof stem, "%Y-%m-%d %H-%M-%S apply rules", &local);
            std::string name = std::string(stem) + ".sqlite";
            // Needed for Lord Howe, where the clock goes back by 30 minutes: 01:30, 01:35 and
            // 01:40 come round again within the range, and the second file would otherwise
            // overwrite the first.
            for (int counter = 2; fs::exists(folder() / name); ++counter) name = fmt::format("{} ({}).sqlite", stem, counter);
            place(name);
            // The file's modification time is set to the true instant, since the local time in the
            // name no longer tells which copy came first.
            const struct timespec times[2] = {{made, 0}, {made, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (folder() / name).c_str(), times, 0), 0);
            oldest_first.push_back(name);
        }
        ASSERT_EQ(oldest_first.size(), 11u);
        const fs::path made = backup_database(connection, db_path_, "apply rules").value();
        std::vector<std::string> expected{made.filename()};
        // Runs from index 10 down to 2, which gives nine names; with the new backup that makes
        // ten. The two oldest of the twelve, at indexes 0 and 1, must be gone.
        for (std::size_t i = oldest_first.size(); i-- > 2;) expected.push_back(oldest_first[i]);
        EXPECT_EQ(names(), expected) << c.zone;
    }
}

TEST_F(Backups, CountersOfOneSecondSortAsNumbers) {
    std::vector<std::string> expected;
    // Compared as text, "(11)" would sort before "(2)". The copy without a counter was the first
    // of its second, so it belongs at the end. The files are also created in this order, the
    // reverse of what their counters say, so creation order cannot produce the expected result.
    for (int counter = 11; counter >= 2; --counter) {
        expected.push_back(fmt::format("2024-05-01 09-30-00 apply rules ({}).sqlite", counter));
    }
    expected.push_back("2024-05-01 09-30-00 apply rules.sqlite");
    for (const auto& name : expected) place(name);
    EXPECT_EQ(names(), expected);
}

TEST_F(Backups, TheBackupJustTakenIsNeverPruned) {
    // Ten backups that sort as newer than one taken now, as a clock set back
    // or a burst of backups in one second gives.
    for (int counter = 1; counter <= 10; ++counter) {
        // The first copy of a second has no counter, so the ten names are the plain one and (2) to
        // (10).
        place(counter == 1 ? "2099-01-01 00-00-00 apply rules.sqlite"
                           : fmt::format("2099-01-01 00-00-00 apply rules ({}).sqlite", counter));
    }
    auto connection = open();
    // This is the eleventh backup and sorts behind the other ten, so pruning purely by position
    // would delete the copy whose path was just returned.
    const fs::path made = backup_database(connection, db_path_, "apply rules").value();
    EXPECT_TRUE(fs::exists(made));
    const auto listed = names();
    EXPECT_NE(std::find(listed.begin(), listed.end(), made.filename()), listed.end());
    // The highest counter is the newest of the planted ten, so it must not be the one that makes
    // room.
    EXPECT_TRUE(fs::exists(folder() / "2099-01-01 00-00-00 apply rules (10).sqlite"));
}

TEST_F(Backups, BackupFailsInsideATransaction) {
    auto connection = open();
    // The transaction is open on the very connection that is to be copied. The call must fail with
    // this message rather than copy a state that may yet be rolled back.
    ASSERT_TRUE(connection.execute_batch("BEGIN").has_value());
    auto made = backup_database(connection, db_path_, "x");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().text(), "cannot back up from within a transaction");
}

TEST_F(Backups, RestoresTheOldestOfTenBackups) {
    {
        auto connection = open();
        add_statement(connection, "a");
        const fs::path first = backup_database(connection, db_path_, "parser run").value();
        // Renamed to an old date so that it sorts last. It holds "a" alone, while the nine later
        // copies also hold "b", so the content shows which backup was restored.
        fs::rename(first, folder() / "2020-01-01 00-00-00 oldest.sqlite");
        add_statement(connection, "b");
        for (int day = 2; day <= 10; ++day) {
            const fs::path later = backup_database(connection, db_path_, "x").value();
            fs::rename(later, folder() / fmt::format("2020-01-{:02} 00-00-00 later.sqlite", day));
        }
    }
    ASSERT_EQ(names().size(), 10u);
    const fs::path chosen = folder() / "2020-01-01 00-00-00 oldest.sqlite";
    // The folder is full, and the safety copy taken here is the eleventh. The backup that pruning
    // would drop is the very one being restored, so it has to survive until it is read, and
    // afterwards too.
    const auto safety = restore_database(db_path_, chosen);
    ASSERT_TRUE(safety.has_value()) << safety.error().text();

    auto connection = open();
    EXPECT_EQ(identities(connection), std::vector<std::string>{"a"});
    EXPECT_EQ(single(connection, "PRAGMA integrity_check"), "ok");
    auto before = Connection::open_read_only(*safety).value();
    // The safety copy must show the state before the restore, with both statements, or the restore
    // could not be undone.
    EXPECT_EQ(identities(before), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_NE(names().front().find("before restore"), std::string::npos);
}

// Each backup is a whole copy of the money records: under Debian's umask
// SQLite would make it 0644, and the folder would be 0755.
TEST_F(Backups, BackupsAndTheirFolderAreTheUsersAlone) {
    // With this umask the modes checked below cannot come about by default; they have to be set
    // explicitly. The database is checked after a restore, since replacing its content must not
    // widen its mode.
    testing::ScopedUmask umask(022);
    fs::path taken;
    {
        auto connection = open();
        add_statement(connection, "a");
        taken = backup_database(connection, db_path_, "parser run").value();
    }
    const fs::path safety = restore_database(db_path_, taken).value();
    EXPECT_EQ(testing::mode_of(folder()), 0700);
    EXPECT_EQ(testing::mode_of(taken), 0600);
    EXPECT_EQ(testing::mode_of(safety), 0600);
    EXPECT_EQ(testing::mode_of(db_path_), 0600);
}

TEST_F(Backups, RefusesPathsOutsideTheBackupFolder) {
    {
        auto connection = open();
        add_statement(connection, "live");
    }
    fs::create_directories(folder() / "sub");
    std::ofstream(root_ / "x.sqlite") << "";
    // A complete copy of the live database, so the refusal can rest only on where the file lies
    // and not on what it holds.
    fs::copy_file(db_path_, root_ / "outside.sqlite");
    // The link has a valid backup name and is even listed, yet it leads out of the folder. Being
    // listed is therefore not enough for a restore.
    fs::create_symlink(root_ / "outside.sqlite", folder() / "2024-01-01 00-00-00 link.sqlite");
    const fs::path cases[] = {
        root_ / "outside.sqlite",
        folder() / ".." / ".." / "x.sqlite",
        folder() / "sub",
        folder() / "2024-01-01 00-00-00 link.sqlite",
        folder() / "missing.sqlite",
        fs::path(".db-backups/../../x"),
    };
    for (const fs::path& chosen : cases) {
        auto restored = restore_database(db_path_, chosen);
        ASSERT_FALSE(restored.has_value()) << chosen;
        // The message repeats the path as the caller gave it, not in a resolved form.
        EXPECT_EQ(restored.error().text(), "Invalid path: " + path_text(chosen));
    }
    // A safety copy would show up here as a second name, so this also proves that the refusals
    // came before anything was written.
    EXPECT_EQ(names(), std::vector<std::string>{"2024-01-01 00-00-00 link.sqlite"});
    auto connection = open();
    EXPECT_EQ(identities(connection), std::vector<std::string>{"live"});
}

TEST_F(Backups, ABackupThatIsNoDatabaseLeavesTheDatabaseAlone) {
    {
        auto connection = open();
        add_statement(connection, "live");
    }
    // The name and place are right, so the path check passes and the content has to be what stops
    // the restore. The message expected below is SQLite's own.
    place("2024-01-01 00-00-00 junk.sqlite", std::string(8192, 'j'));
    auto restored = restore_database(db_path_, folder() / "2024-01-01 00-00-00 junk.sqlite");
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().text(), "file is not a database");
    auto connection = open();
    EXPECT_EQ(identities(connection), std::vector<std::string>{"live"});
    EXPECT_EQ(single(connection, "PRAGMA integrity_check"), "ok");
}

TEST_F(Backups, RestoreWithAConcurrentWriterKeepsTheDatabaseWhole) {
    fs::path chosen;
    {
        auto connection = open();
        // Spares a disk sync for each of the 200 statements. It affects this connection alone and
        // only speeds up the setup.
        ASSERT_TRUE(connection.execute_batch("PRAGMA synchronous = OFF").has_value());
        for (int i = 0; i < 200; ++i) add_statement(connection, "old-" + std::to_string(i));
        chosen = backup_database(connection, db_path_, "parser run").value();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::atomic<int> failures{0};
    // The writer uses its own connection, as another process would, and keeps it open across the
    // restore. It reports through the atomic counters, which the main thread checks after the
    // join.
    std::thread writer([&] {
        auto connection = open_database(db_path_);
        if (!connection) { ++failures; return; }
        for (int i = 0; !stop; ++i) {
            StatementContent content{{}, {row(1, 2024, 5, 1, 1), row(2, 2024, 5, 2, 2)}};
            auto saved = save_statement(*connection, "new-" + std::to_string(i), "/s/n.pdf",
                                        "p-parser.yaml", content);
            if (saved) ++written; else ++failures;
            // A pause between writes, as any real writer has, lets the
            // restore's busy wait find the database free.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (written < 20) std::this_thread::yield();
    // By now at least 20 writes have succeeded, so the restore meets a writer that is truly at
    // work.
    const auto safety = restore_database(db_path_, chosen);
    // Read after the restore has returned. Waiting for 20 more successes shows that the writer's
    // old connection still works on the restored database.
    const int at_restore = written;
    while (written < at_restore + 20) std::this_thread::yield();
    // The thread is stopped and joined before the first ASSERT: a failed ASSERT returns from the
    // test at once, and destroying a thread that is still joinable ends the whole program.
    stop = true;
    writer.join();
    ASSERT_TRUE(safety.has_value()) << safety.error().text();
    // The restore may delay the writer, but no single write may fail because of it.
    EXPECT_EQ(failures, 0);

    auto connection = open();
    EXPECT_EQ(single(connection, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM statements WHERE file_hash LIKE 'old-%'"), "200");
    // A transaction without its statement would mean that pages or rows of the two states had been
    // mixed.
    EXPECT_EQ(single(connection,
                     "SELECT COUNT(*) FROM transactions WHERE statement_id NOT IN (SELECT id FROM statements)"),
              "0");
    // Writes made after the restore landed in the restored database.
    EXPECT_NE(single(connection, "SELECT COUNT(*) FROM statements WHERE file_hash LIKE 'new-%'"), "0");
}

// A backup is written under a partial name and named only once complete; a
// copy cut short (a partial of a process that is gone, or an older backup
// whose journal still lies beside it) is never listed, and the next backup
// clears the partials away.
TEST_F(Backups, OnlyCompleteBackupsAreListed) {
    auto connection = open();
    add_statement(connection, "a");
    place("2024-01-01 00-00-00 apply rules.sqlite.partial-999999999-1", "half");
    place("2024-01-01 00-00-00 apply rules.sqlite.partial-999999999-1-journal", "j");
    // This one has a finished name, and only the journal beside it marks it as incomplete. It is
    // hidden from the list but not deleted, as the folder's content below shows.
    place("2024-01-02 00-00-00 parser run.sqlite", "cut short");
    place("2024-01-02 00-00-00 parser run.sqlite-journal", "j");
    EXPECT_TRUE(names().empty());
    const fs::path made = backup_database(connection, db_path_, "apply rules").value();
    EXPECT_EQ(names(), std::vector<std::string>{made.filename()});
    std::vector<std::string> left;
    // Reads the folder directly, because names() would hide just the leftovers this check is
    // about. Directory order is unspecified, hence the sort; the new backup's later date puts it
    // last.
    for (const auto& entry : fs::directory_iterator(folder())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"2024-01-02 00-00-00 parser run.sqlite",
                                              "2024-01-02 00-00-00 parser run.sqlite-journal",
                                              made.filename()}));
    auto copy = Connection::open_read_only(made).value();
    EXPECT_EQ(identities(copy), std::vector<std::string>{"a"});
}

// A restore replaces everything, so a backup that is empty, of another
// program or damaged is refused before anything is written: no "before
// restore" copy, the live database as it was.
TEST_F(Backups, RestoreRefusesABackupThatIsNotAWholeDatabaseOfThisProgram) {
    fs::path good;
    {
        auto connection = open();
        add_statement(connection, "live");
        good = backup_database(connection, db_path_, "x").value();
    }
    std::string bytes;
    {
        // The raw bytes of a real backup are the starting point for the damaged one.
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    {
        // A sound SQLite file with a table this program does not know: being a readable database
        // is not enough.
        auto other = Connection::open(folder() / "2024-01-01 00-00-00 other.sqlite").value();
        ASSERT_TRUE(other.execute_batch("CREATE TABLE notes (text TEXT)"));
    }
    {
        auto empty = Connection::open(folder() / "2024-01-01 00-00-01 empty.sqlite").value();
        // SQLite writes nothing to a new file until something is stored. Setting a version gives a
        // real database without any tables instead of a file of zero bytes.
        ASSERT_TRUE(empty.execute_batch("PRAGMA user_version = 1"));
    }
    std::string damaged = bytes;
    // The first 4096 bytes stay, with SQLite's header among them, so the file still passes for a
    // database at first sight. The damage shows only when the rest is read.
    for (std::size_t i = 4096; i < damaged.size(); ++i) damaged[i] = static_cast<char>(0x5A);
    place("2024-01-01 00-00-02 damaged.sqlite", damaged);
    // Taken after all the bad files are in place. A "before restore" copy, or a pruned backup,
    // would make the later comparison fail.
    const std::vector<std::string> before = names();
    for (const char* name : {"2024-01-01 00-00-00 other.sqlite", "2024-01-01 00-00-01 empty.sqlite",
                             "2024-01-01 00-00-02 damaged.sqlite"}) {
        auto restored = restore_database(db_path_, folder() / name);
        EXPECT_FALSE(restored.has_value()) << name;
        EXPECT_EQ(names(), before) << name;
    }
    // The file without tables gets a message of its own, so that the user learns why it was
    // refused.
    EXPECT_NE(restore_database(db_path_, folder() / "2024-01-01 00-00-01 empty.sqlite").error().text().find(
                  "holds no statements of this program"),
              std::string::npos);
    auto connection = open();
    EXPECT_EQ(identities(connection), std::vector<std::string>{"live"});
}

}  // namespace
}  // namespace kz
