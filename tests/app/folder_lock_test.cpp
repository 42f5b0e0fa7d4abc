#include "app/folder_lock.h"

#include <gtest/gtest.h>

#include <future>

#include "stopped_lock_holder.h"
#include "temp_folder.h"

namespace kz {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// Whether a wait of 30 s asked for now ends within the window's bound, and
// whether it ends no earlier than asked (each deadline taken first).
bool cut_to_window_bound() {
    const auto deadline = lock_deadline(seconds(30));
    return deadline <= steady_clock::now() + kWindowCommandLockWait;
}

bool waits_as_asked() {
    const auto start = steady_clock::now();
    return lock_deadline(seconds(30)) >= start + seconds(30);
}

// The window's command thread cuts every wait to its own bound, nested marks
// keep the shortest, and a thread without the mark waits as it asks.
TEST(WindowCommandWaits, CutEveryWaitOnTheirThreadOnly) {
    EXPECT_TRUE(waits_as_asked());
    {
        const WindowCommandWaits waits;
        EXPECT_TRUE(cut_to_window_bound());
        {
            const WindowCommandWaits longer(seconds(10));
            EXPECT_TRUE(cut_to_window_bound());
        }
        EXPECT_TRUE(cut_to_window_bound());
        EXPECT_TRUE(std::async(std::launch::async, waits_as_asked).get());
    }
    EXPECT_TRUE(waits_as_asked());
}

// The statements folder's and the plugins folder's locks are FolderLocks:
// taken by a command of the window while another process holds the folder,
// one gives up as busy after the window's wait, not the 30 s asked for.
TEST(WindowCommandWaits, AHeldFolderIsBusySoonOnTheWindowsThread) {
    testing::TempFolder folder;
    testing::StoppedLockHolder holder(folder.path());
    ASSERT_TRUE(holder.stopped());
    auto busy = std::async(std::launch::async, [&] {
        const WindowCommandWaits waits;
        return FolderLock(folder.path(), kFolderLockWait).busy();
    });
    // Many times the window's wait, and well short of the one asked for.
    ASSERT_EQ(busy.wait_for(seconds(20)), std::future_status::ready);
    EXPECT_TRUE(busy.get());
}

}  // namespace
}  // namespace kz
