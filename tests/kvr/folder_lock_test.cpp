#include "kvr/folder_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "stopped_lock_holder.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

const std::string kBusy =
    "Kavero's data folder is busy: an export or another window of this program is writing it. Try again in a moment.";

// An export holds the folder for its whole run; a read of the window beside
// it gives up as busy after its wait instead of holding up every command.
TEST(KvrFolderLock, AHeldExportMakesAnotherOpeningBusy) {
    TempFolder folder;
    std::promise<void> held, release;
    std::thread exporter([&] {
        auto opened = open_kvr_folder(folder.path());
        EXPECT_TRUE(opened.has_value());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    const auto beside = open_kvr_folder(folder.path(), std::chrono::milliseconds(200));
    release.set_value();
    exporter.join();
    ASSERT_FALSE(beside.has_value());
    EXPECT_EQ(beside.error().text(), kBusy);
    EXPECT_TRUE(open_kvr_folder(folder.path(), std::chrono::milliseconds(200)).has_value());
}

TEST(KvrFolderLock, AStoppedWindowHoldingTheFolderMakesItBusy) {
    TempFolder folder;
    {
        testing::StoppedLockHolder holder(folder.path(), mark_kvr_folder_held);
        ASSERT_TRUE(holder.stopped());
        const auto opened = open_kvr_folder(folder.path(), std::chrono::milliseconds(200));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().text(), kBusy);
    }
    EXPECT_TRUE(open_kvr_folder(folder.path(), std::chrono::milliseconds(200)).has_value());
}

// Another program's lock on the folder (a sync tool's) was blamed on this
// program, and an export waited its full wait for it.
TEST(KvrFolderLock, AnotherProgramsLockIsToldAsSuchWithoutTheExportsWait) {
    TempFolder folder;
    testing::StoppedLockHolder holder(folder.path());
    ASSERT_TRUE(holder.stopped());
    const auto started = std::chrono::steady_clock::now();
    const auto opened = open_kvr_folder(folder.path(), std::chrono::seconds(120));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), "Another program holds a lock on Kavero's data folder " + folder.path().string() +
                                         ". Close that program or wait until it lets go, then try again.");
    // The window's short wait, not the export's: far below the two minutes asked.
    EXPECT_LT(waited, std::chrono::seconds(30));
}

}  // namespace
}  // namespace kz
