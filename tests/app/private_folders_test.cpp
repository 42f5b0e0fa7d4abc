/*
 * Checks the two helpers that keep folders and files to their owner: one creates missing folders
 * with mode 0700, the other takes group and other permissions off what already exists. Each test
 * sets up real files in a temporary folder, calls the helper and reads the modes back from disk.
 * What was there before the creation, what a link leads to and what another user owns must keep
 * its mode.
 */
#include "app/private_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_modes.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;

TEST(PrivateFolders, FoldersAreMadeForTheUserAloneWhateverTheUmask) {
    // Under these masks an ordinary mkdir with 0777 would give 0755, 0777 and 0775, so 0700 has to
    // come from the helper itself.
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(002)}) {
        testing::TempFolder dir;
        testing::ScopedUmask umask(mask);
        // None of the three masks clears a bit of 0755, so this folder starts with the same mode
        // in each round.
        ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
        std::error_code ec;
        create_private_directories(dir / "shared/Statements/Bank/2024-03", ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(mode_of(dir / "shared"), 0755) << "a folder that was there stays as it is";
        for (const char* made : {"shared/Statements", "shared/Statements/Bank", "shared/Statements/Bank/2024-03"}) {
            EXPECT_EQ(mode_of(dir / made), 0700) << made << " under umask " << mask;
        }
        create_private_directories(dir / "shared/Statements", ec);
        EXPECT_FALSE(ec) << "a folder that exists is no error";
        dir.write("shared/file", "x");
        // A regular file in the way is an error, both as a parent of the folder asked for and,
        // below, as its last element.
        create_private_directories(dir / "shared/file/below", ec);
        EXPECT_EQ(ec, std::errc::not_a_directory);
        create_private_directories(dir / "shared/file", ec);
        EXPECT_EQ(ec, std::errc::not_a_directory);
    }
}

// One narrowing case. The path that is narrowed and the path that is checked differ only for
// links, where the target's mode shows whether the link was followed.
struct Found {
    const char* what;
    fs::path name;      // narrowed
    fs::path checked;   // whose mode is then looked at
    int mode;
};

TEST(PrivateFolders, NarrowingTakesOthersOffTheUsersOwnFoldersAndFilesOnly) {
    testing::TempFolder dir;
    testing::ScopedUmask umask;
    ASSERT_EQ(::mkdir((dir / "open").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "sticky").c_str(), 01777), 0);
    // mkdir takes the umask off the mode it is given, so chmod sets the exact bits. The same holds
    // for the FIFO below.
    ASSERT_EQ(::chmod((dir / "sticky").c_str(), 01777), 0);
    dir.write("store.sqlite", "db");
    ASSERT_EQ(::chmod((dir / "store.sqlite").c_str(), 0644), 0);
    dir.write("private", "p");
    ASSERT_EQ(::chmod((dir / "private").c_str(), 0600), 0);
    dir.write("outside/target", "t");
    ASSERT_EQ(::chmod((dir / "outside/target").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((dir / "outside").c_str(), 0755), 0);
    fs::create_symlink(dir / "outside/target", dir / "file-link");
    fs::create_directory_symlink(dir / "outside", dir / "folder-link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((dir / "fifo").c_str(), 0644), 0);

    // Only the bits of group and others go: 01777 becomes 01700 with the sticky bit kept, and 0644
    // becomes 0600.
    const Found cases[] = {
        {"a folder", dir / "open", dir / "open", 0700},
        {"a folder keeps its own special bits", dir / "sticky", dir / "sticky", 01700},
        {"a file", dir / "store.sqlite", dir / "store.sqlite", 0600},
        {"a private file", dir / "private", dir / "private", 0600},
        {"a link to a file is not followed", dir / "file-link", dir / "outside/target", 0644},
        {"a link to a folder is not followed", dir / "folder-link", dir / "outside", 0755},
        {"a FIFO is left alone", dir / "fifo", dir / "fifo", 0644},
    };
    for (const Found& c : cases) {
        narrow_to_owner(c.name);
        EXPECT_EQ(mode_of(c.checked), c.mode) << c.what;
    }
    // Another user's file in the folder stays theirs to set, even for root.
    dir.write("theirs", "t");
    ASSERT_EQ(::chmod((dir / "theirs").c_str(), 0644), 0);
    // Giving a file away takes root, so this part runs only then. Root could change the mode of
    // any file here, so an unchanged 0644 shows that the owner is looked at.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
        narrow_to_owner(dir / "theirs");
        EXPECT_EQ(mode_of(dir / "theirs"), 0644);
    }
    // A missing path is passed over without an exception and is not created; -1 is what mode_of
    // gives when there is nothing to look at.
    narrow_to_owner(dir / "missing");
    EXPECT_EQ(mode_of(dir / "missing"), -1);
}

}  // namespace
}  // namespace kz
