/*
 * Runs list_files_recursive and walk_files over small trees built on disk for each test. The
 * fixture makes a fresh root, touch fills it, and listed turns the answer into plain strings
 * relative to the folder asked for. The cases settle the order of the list, what is left out, and
 * which conditions count as an error rather than as an empty answer.
 */
#include "app/list_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace kz {
namespace {

namespace fs = std::filesystem;

class ListFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("kz-list-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        fs::permissions(root_, fs::perms::owner_all);
        std::error_code ec;
        // The error_code form does not throw when the removal fails, so cleaning up cannot end the
        // test run.
        fs::remove_all(root_, ec);
    }
    void touch(const fs::path& rel) {
        fs::create_directories((root_ / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the one byte is on disk
        // before any walk reads the size.
        std::ofstream(root_ / rel) << "x";
    }
    std::vector<std::string> listed(const fs::path& folder) {
        auto files = list_files_recursive(folder);
        EXPECT_TRUE(files.has_value());
        std::vector<std::string> out;
        for (const auto& f : *files) out.push_back(f.generic_string());
        return out;
    }
    fs::path root_;
};

TEST_F(ListFiles, SortsComponentByComponent) {
    for (const char* f : {"a-b", "a/b", "a/a/z", "B", "b", "a.txt", "c/d/e/f"}) touch(f);
    // "a/b" before "a-b": the folder "a" is a prefix; byte order puts "B" first.
    EXPECT_EQ(listed(root_), (std::vector<std::string>{"B", "a/a/z", "a/b", "a-b", "a.txt", "b",
                                                       "c/d/e/f"}));
}

TEST_F(ListFiles, SkipsLinksAndEmptyFolders) {
    touch("real/file");
    fs::create_directories(root_ / "empty/deeper");
    fs::create_symlink(root_ / "real/file", root_ / "file-link");
    fs::create_directory_symlink(root_ / "real", root_ / "folder-link");
    EXPECT_EQ(listed(root_), (std::vector<std::string>{"real/file"}));
}

TEST_F(ListFiles, TrailingSeparatorOnTheRoot) {
    touch("x/y");
    EXPECT_EQ(listed(root_.string() + "/"), (std::vector<std::string>{"x/y"}));
}

TEST_F(ListFiles, MissingFolderOrFileGivesEmptyList) {
    touch("file");
    EXPECT_TRUE(listed(root_ / "nope").empty());
    EXPECT_TRUE(listed(root_ / "file").empty());
}

// Links met inside the tree are skipped, but one named as the starting folder is followed, and the
// paths are relative to it.
TEST_F(ListFiles, FollowsALinkGivenAsTheFolder) {
    touch("real/file");
    fs::create_directory_symlink(root_ / "real", root_ / "via-link");
    EXPECT_EQ(listed(root_ / "via-link"), (std::vector<std::string>{"file"}));
}

TEST_F(ListFiles, UnreadableFolderIsAnIoError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    touch("locked/file");
    fs::permissions(root_ / "locked", fs::perms::none);
    auto files = list_files_recursive(root_);
    // Restored before the first ASSERT, which would leave the test at once; TearDown gives back
    // the permissions of the root alone, and a locked folder below it could not be emptied.
    fs::permissions(root_ / "locked", fs::perms::owner_all);
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error().kind(), ErrorKind::Io);
    EXPECT_EQ(files.error().text().rfind("I/O error: ", 0), 0u);
}

TEST_F(ListFiles, WalkGivesWhatTheListHoldsWithSizes) {
    touch("real/file");
    std::ofstream(root_ / "real/longer") << "12345";
    fs::create_directories(root_ / "empty/deeper");
    fs::create_symlink(root_ / "real/file", root_ / "file-link");
    fs::create_directory_symlink(root_ / "real", root_ / "folder-link");
    // Keyed by name, so the comparison does not depend on the order of the visits.
    std::map<std::string, std::pair<std::uint64_t, bool>> walked;
    const auto visit = [&](const WalkedFile& f) { walked[f.relative.generic_string()] = {f.size, f.regular}; };
    ASSERT_TRUE(walk_files(root_, visit).has_value());
    EXPECT_EQ(walked, (std::map<std::string, std::pair<std::uint64_t, bool>>{
                          {"real/file", {1, true}}, {"real/longer", {5, true}}}));

    // Emptied first, or the entries of the walk above would still be there for the last check.
    walked.clear();
    ASSERT_TRUE(walk_files(root_ / "nope", visit).has_value());
    ASSERT_TRUE(walk_files(root_ / "real/file", visit).has_value());
    EXPECT_TRUE(walked.empty()) << "a missing folder, or a file, gives nothing";
}

}  // namespace
}  // namespace kz
