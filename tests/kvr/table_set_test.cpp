#include "kvr/table_set.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/atomic_file.h"
#include "hostile_files.h"
#include "kvr/data_folder.h"
#include "kvr/folder_lock.h"
#include "kvr/kvr_commands.h"
#include "preloaded_run.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Stands in for a kill: the write stops where it is, nothing is undone.
struct Killed {};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

AppError changed(std::string_view table) { return AppError::invalid("{} changed", table); }

class KvrTableSet : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.write("networth_x.csv", "id\n1\n");
        folder_.write("income_x.csv", "id\n2\n");
    }
    // networth and income change, expense is new.
    std::vector<TableChange> changes() const {
        return {{folder_ / "networth_x.csv", "networth", "id\n1\n3\n", fingerprint_of(folder_.read("networth_x.csv"))},
                {folder_ / "income_x.csv", "income", "id\n", fingerprint_of(folder_.read("income_x.csv"))},
                {folder_ / "expense_x.csv", "expense", "id\n4\n", std::nullopt}};
    }
    std::vector<std::string> tables() const {
        return {folder_.read("networth_x.csv"), folder_.read("income_x.csv"),
                fs::exists(folder_ / "expense_x.csv") ? folder_.read("expense_x.csv") : "(none)"};
    }
    const std::vector<std::string> old_{"id\n1\n", "id\n2\n", "(none)"};
    const std::vector<std::string> new_{"id\n1\n3\n", "id\n", "id\n4\n"};
    TempFolder folder_;
};

TEST_F(KvrTableSet, ReplacesEveryTableAndLeavesNothingBeside) {
    ASSERT_TRUE(replace_tables(folder_.path(), changes(), changed).has_value());
    EXPECT_EQ(tables(), new_);
    EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"expense_x.csv", "income_x.csv", "networth_x.csv"}));
}

// A write of several tables cut off between its renames left some tables
// new and the others old; the next opening of the folder puts all back.
TEST_F(KvrTableSet, AWriteCutOffBetweenItsRenamesIsUndoneByTheNextOpening) {
    for (int renames = 0; renames < 3; ++renames) {
        SetUp();
        fs::remove(folder_ / "expense_x.csv");
        int calls = 0;
        const auto killed_after = [&](const PreparedTable& table, const std::optional<std::string>& expected) -> Result<bool> {
            if (calls++ == renames) throw Killed{};
            return install_table_if_unchanged(table, expected);
        };
        EXPECT_THROW((void)replace_tables(folder_.path(), changes(), changed, killed_after), Killed);
        EXPECT_TRUE(fs::exists(folder_ / kKvrJournalName)) << renames;
        ASSERT_TRUE(open_kvr_folder(folder_.path()).has_value()) << renames;
        EXPECT_EQ(tables(), old_) << renames;
        EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"income_x.csv", "networth_x.csv"})) << renames;
    }
}

// Cut off after its last rename, only the clearing away was left to do.
TEST_F(KvrTableSet, AWriteCutOffAfterItsRenamesIsKept) {
    ASSERT_TRUE(replace_tables(folder_.path(), changes(), changed).has_value());
    folder_.write(".networth_x.csv.was.tmp-1-00", "id\n1\n");
    folder_.write(std::string(kKvrJournalName),
                  R"({"tables":[{"target":"networth_x.csv","temporary":".networth_x.csv.tmp-1-01",)"
                  R"("previous":".networth_x.csv.was.tmp-1-00","written":"x"},)"
                  R"({"target":"expense_x.csv","temporary":".expense_x.csv.tmp-1-02","previous":null,"written":"y"}]})");
    ASSERT_TRUE(open_kvr_folder(folder_.path()).has_value());
    EXPECT_EQ(tables(), new_);
    EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"expense_x.csv", "income_x.csv", "networth_x.csv"}));
}

// Cut off just after an exchange, before what came out of it was removed
// or, being a later save, put back: the next opening tells by what came out
// whether the set stands or is undone, and keeps a later save.
TEST_F(KvrTableSet, AWriteCutOffJustAfterAnExchangeKeepsWhatCameOut) {
    const struct {
        const char* what;
        std::vector<std::size_t> order;   // of changes()
        std::size_t cut;                   // the install cut off, from 1
        std::optional<std::string> saved;  // put in the cut table's place just before its exchange
        std::vector<std::string> tables;
    } cases[] = {
        {"the first table exchanged, what came out as read", {0, 1, 2}, 1, std::nullopt, old_},
        {"the first table exchanged, a later save came out", {0, 1, 2}, 1, "id\n1\n7\n",
         {"id\n1\n7\n", "id\n2\n", "(none)"}},
        {"the last table exchanged, what came out as read", {2, 1, 0}, 3, std::nullopt, new_},
    };
    for (const auto& c : cases) {
        SetUp();
        fs::remove(folder_ / "expense_x.csv");
        std::vector<TableChange> ordered;
        for (const std::size_t i : c.order) ordered.push_back(changes()[i]);
        std::size_t calls = 0;
        const auto killed_after_an_exchange = [&](const PreparedTable& table,
                                                    const std::optional<std::string>& expected) -> Result<bool> {
            if (++calls < c.cut) return install_table_if_unchanged(table, expected);
            if (c.saved) folder_.write(table.target.filename(), *c.saved);
            EXPECT_EQ(::renameat2(AT_FDCWD, table.temporary.c_str(), AT_FDCWD, table.target.c_str(), RENAME_EXCHANGE), 0);
            throw Killed{};
        };
        EXPECT_THROW((void)replace_tables(folder_.path(), ordered, changed, killed_after_an_exchange), Killed);
        ASSERT_TRUE(open_kvr_folder(folder_.path()).has_value()) << c.what;
        EXPECT_EQ(tables(), c.tables) << c.what;
        auto expected_names = std::vector<std::string>{"income_x.csv", "networth_x.csv"};
        if (c.tables[2] != "(none)") expected_names.insert(expected_names.begin(), "expense_x.csv");
        EXPECT_EQ(names_in(folder_.path()), expected_names) << c.what;
    }
}

// Where the file system has no exchange, nor a rename that never replaces
// (some FUSE and network file systems), the tables are still replaced as
// one set, and refused when changed meanwhile.
TEST(KvrTableSetWithoutExchange, StillReplacesAsOneSetAndRefusesChangedTables) {
    const int status = testing::run_preloaded(KZ_NO_RENAME_FLAGS_SHIM, "KvrTableSet.*:KvrPageEdits.*:KvrBackups.*:-*AfterAnExchange*", {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The journal lies in a folder others write too: it never leads outside it.
TEST_F(KvrTableSet, AJournalNamingFilesOutsideTheFolderIsRefused) {
    folder_.write(".networth_x.csv.tmp-1-01", "new\n");
    folder_.write(std::string(kKvrJournalName),
                  R"({"tables":[{"target":"../networth_x.csv","temporary":".networth_x.csv.tmp-1-01",)"
                  R"("previous":null,"written":"x"}]})");
    const auto opened = open_kvr_folder(folder_.path());
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().text().find("does not read"), std::string::npos) << opened.error().text();
    EXPECT_EQ(folder_.read("networth_x.csv"), "id\n1\n");
}

TEST_F(KvrTableSet, ATargetChangedBeforeItsRenameUndoesTheSet) {
    int calls = 0;
    const auto kavero_saves_income = [&](const PreparedTable& table, const std::optional<std::string>& expected) -> Result<bool> {
        if (calls++ == 0) folder_.write("income_x.csv", "id\n2\n5\n");
        return install_table_if_unchanged(table, expected);
    };
    const auto done = replace_tables(folder_.path(), changes(), changed, kavero_saves_income);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().text(), "income changed");
    EXPECT_EQ(tables(), (std::vector<std::string>{"id\n1\n", "id\n2\n5\n", "(none)"}));
    EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"income_x.csv", "networth_x.csv"}));
}

// Each temporary of a set, new table or copy of the old, stays locked until
// the set is done: another process's start that sweeps the folder while the
// first table is installed leaves them all, and the set goes through.
TEST_F(KvrTableSet, AnotherProcesssSweepInTheMiddleOfTheSetLeavesItsFiles) {
    std::optional<std::string> swept;
    const auto swept_first = [&](const PreparedTable& table,
                                 const std::optional<std::string>& expected) -> Result<bool> {
        if (!swept) {
            swept = testing::answer_of_child([&] { return std::to_string(remove_stale_temporaries(folder_.path())); });
        }
        return install_table_if_unchanged(table, expected);
    };
    const auto done = replace_tables(folder_.path(), changes(), changed, swept_first);
    EXPECT_TRUE(done.has_value()) << done.error().text();
    EXPECT_EQ(swept, "0");
    EXPECT_EQ(tables(), new_);
}

// Only names of the forms this program gives its temporaries and copies, of
// one data set's tables: a journal naming anything else touches nothing.
TEST_F(KvrTableSet, AJournalNamingFilesNotOfThisProgramIsRefusedTouchingNothing) {
    const struct {
        const char* what;
        std::string journal;
    } cases[] = {
        {"a table as a temporary",
         R"({"tables":[{"target":"networth_x.csv","temporary":"income_x.csv","previous":null,"written":"x"}]})"},
        {"a user's file as the previous copy",
         R"({"tables":[{"target":"networth_x.csv","temporary":".networth_x.csv.tmp-1-01",)"
         R"("previous":"my-notes.txt","written":"x"}]})"},
        {"a user's file as the target",
         R"({"tables":[{"target":"my-notes.txt","temporary":".my-notes.txt.tmp-1-01","previous":null,"written":"x"}]})"},
        {"tables of two data sets",
         R"({"tables":[{"target":"networth_x.csv","temporary":".networth_x.csv.tmp-1-01","previous":null,"written":"x"},)"
         R"({"target":"income_y.csv","temporary":".income_y.csv.tmp-1-02","previous":null,"written":"y"}]})"},
    };
    for (const auto& c : cases) {
        SetUp();
        folder_.write("my-notes.txt", "notes");
        folder_.write(std::string(kKvrJournalName), c.journal);
        const auto before = names_in(folder_.path());
        const auto opened = open_kvr_folder(folder_.path());
        ASSERT_FALSE(opened.has_value()) << c.what;
        EXPECT_NE(opened.error().text().find("could not be undone"), std::string::npos) << opened.error().text();
        EXPECT_EQ(names_in(folder_.path()), before) << c.what;
        EXPECT_EQ(tables(), old_) << c.what;
        EXPECT_EQ(folder_.read("my-notes.txt"), "notes") << c.what;
        fs::remove(folder_ / kKvrJournalName);
    }
}

// Cut off between its renames, after which Kavero saved a replaced table
// itself: the undo leaves Kavero's save and puts back the rest. That undo is
// sound, so the command that finds it goes on, and its answer tells once
// what was kept.
TEST_F(KvrTableSet, TheUndoKeepsATableKaveroSavedAfterTheCut) {
    fs::remove(folder_ / "expense_x.csv");
    int calls = 0;
    const auto killed_after_one = [&](const PreparedTable& table, const std::optional<std::string>& expected) -> Result<bool> {
        if (calls++ == 1) throw Killed{};
        return install_table_if_unchanged(table, expected);
    };
    EXPECT_THROW((void)replace_tables(folder_.path(), changes(), changed, killed_after_one), Killed);
    folder_.write("networth_x.csv", "id\n1\n3\n9\n");  // Kavero's own save
    Settings settings;
    settings.kvr_folder = folder_.path().string();
    const auto set = kvr_data_sets_for_store(settings);
    ASSERT_TRUE(set.has_value()) << set.error().text();
    EXPECT_EQ(set->notice, "A write of this program to Kavero's data folder was cut off and has been undone: "
                           "networth_x.csv changed in Kavero since, and was left as Kavero saved it; the other "
                           "tables of that write were put back.");
    EXPECT_EQ(set->files.at("networth").hash, fingerprint_of("id\n1\n3\n9\n"));
    EXPECT_EQ(tables(), (std::vector<std::string>{"id\n1\n3\n9\n", "id\n2\n", "(none)"}));
    EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"income_x.csv", "networth_x.csv"}));
    EXPECT_EQ(kvr_data_sets_for_store(settings)->notice, std::nullopt);
}

}  // namespace
}  // namespace kz
