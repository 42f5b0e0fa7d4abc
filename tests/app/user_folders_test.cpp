/*
 * Checks where the user's config and data folders are looked for, and how the contents of folders
 * under an older name are copied to the current one. Variables come from a map through env_of, so
 * the real environment plays no part. The fixture gives each test its own root folder, and
 * carry_over runs the copy and returns the lines it reported. The last tests call the recursive
 * copy directly, for its failure and for a target that already holds files.
 */
#include "app/user_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace kz {
namespace {

namespace fs = std::filesystem;

// The lambda holds its own copy of the map, so the lookup can outlive the argument. A name not in
// the map gives nullopt, which is an unset variable and not an empty one.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test's name together keep tests apart that run at the same time in
        // several processes.
        root_ = fs::temp_directory_path() /
                ("kz-user-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a killed run with the same pid may have left, so that no test starts with a
        // current folder already there.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Collects the reported lines, so a test can also require that nothing was reported.
    std::vector<std::string> carry_over(const EnvLookup& env) {
        std::vector<std::string> lines;
        carry_over_older_user_folders(env, [&](const std::string& l) { lines.push_back(l); });
        return lines;
    }
    fs::path root_;
};

TEST_F(UserFolders, BasesFromTheEnvironment) {
    auto b = user_bases(env_of({{"HOME", "/h"}}));
    EXPECT_EQ(b.config, fs::path("/h/.config"));
    EXPECT_EQ(b.data, fs::path("/h/.local/share"));
    b = user_bases(env_of({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}));
    EXPECT_EQ(b.config, fs::path("/c"));
    EXPECT_EQ(b.data, fs::path("/d"));
    // Each base is worked out by itself: without HOME the data folder is still known from its own
    // variable, and only config stays empty.
    b = user_bases(env_of({{"XDG_DATA_HOME", "/d"}}));
    EXPECT_FALSE(b.config.has_value());
    EXPECT_EQ(b.data, fs::path("/d"));
    b = user_bases(env_of({}));
    EXPECT_FALSE(b.config || b.data);
}

TEST_F(UserFolders, CopiesOlderFoldersOnce) {
    const fs::path older = root_ / ".config/com.znt.kvr-automation";
    write(older / "location.yaml", "appFolder: /x\n");
    write(older / "deep/er/file.txt", "deep");
    fs::create_symlink(older / "location.yaml", older / "link.yaml");
    write(root_ / ".local/share/com.znt.kvr-automation/store.bin", "data");

    // A copy that succeeds reports no lines, so an empty result does not mean that nothing was
    // copied; the files are checked below.
    EXPECT_TRUE(carry_over(env_of({{"HOME", root_.string()}})).empty());
    const fs::path current = root_ / ".config/com.znt.kavero-automation";
    EXPECT_TRUE(fs::exists(current / "location.yaml"));
    EXPECT_TRUE(fs::exists(current / "deep/er/file.txt"));
    // symlink_status looks at the name itself, so a dangling link would be noticed here too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(current / "link.yaml"))) << "links are not reproduced";
    EXPECT_TRUE(fs::exists(root_ / ".local/share/com.znt.kavero-automation/store.bin"));
    EXPECT_TRUE(fs::exists(older / "location.yaml")) << "the older folder stays";

    // Once the current folder exists, even empty, nothing more is copied.
    write(older / "later.txt", "later");
    carry_over(env_of({{"HOME", root_.string()}}));
    EXPECT_FALSE(fs::exists(current / "later.txt"));
}

TEST_F(UserFolders, AnEmptyCurrentFolderBlocksTheCopy) {
    write(root_ / "c/com.znt.kvr-automation/a", "a");
    // The current folder's existence alone decides, not its contents, so files the user has
    // removed do not come back.
    fs::create_directories(root_ / "c/com.znt.kavero-automation");
    carry_over(env_of({{"XDG_CONFIG_HOME", (root_ / "c").string()}}));
    EXPECT_FALSE(fs::exists(root_ / "c/com.znt.kavero-automation/a"));
}

TEST_F(UserFolders, AnOlderFileIsNotCopied) {
    // A plain file bears the older folder's name, so there is no folder to copy and no current one
    // may appear.
    write(root_ / "d/com.znt.kvr-automation", "a file, not a folder");
    carry_over(env_of({{"XDG_DATA_HOME", (root_ / "d").string()}}));
    EXPECT_FALSE(fs::exists(root_ / "d/com.znt.kavero-automation"));
}

TEST_F(UserFolders, NoVariablesNoCopy) {
    EXPECT_TRUE(carry_over(env_of({})).empty());
}

TEST_F(UserFolders, CopyFailureIsAnIoError) {
    write(root_ / "src/a", "a");
    write(root_ / "file", "x");
    // The target lies below a regular file, so its folder cannot be created, whatever rights the
    // test runs with.
    auto copied = copy_dir_recursive(root_ / "src", root_ / "file/inside");
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().kind(), ErrorKind::Io);
}

TEST_F(UserFolders, CopyReplacesExistingFiles) {
    write(root_ / "src/a", "new");
    write(root_ / "dst/a", "old");
    write(root_ / "dst/b", "kept");
    // The copy merges into the target: a file of the same name is replaced, and one that the
    // source lacks stays.
    ASSERT_TRUE(copy_dir_recursive(root_ / "src", root_ / "dst").has_value());
    std::ifstream a(root_ / "dst/a");
    std::string text;
    a >> text;
    EXPECT_EQ(text, "new");
    EXPECT_TRUE(fs::exists(root_ / "dst/b"));
}

}  // namespace
}  // namespace kz
