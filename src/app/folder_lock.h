// An exclusive lock on a folder, taken with flock on the folder itself: no
// lock file is left in the folder, and it holds between threads (each opens
// its own descriptor) and between processes. Released when the object goes.
// A file system that refuses such locks leaves it holding between the
// threads of this process alone.
//
// Every wait for such a lock is bounded: a holder that never lets go (a
// copy of the program stopped or hung mid-write) makes the waiter give up as
// busy instead of holding up its command for good.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <string_view>

#include "app/error.h"

namespace kz {

// How long a command waits for another holder of a folder's lock.
inline constexpr std::chrono::seconds kFolderLockWait{30};

// How long a command of the window waits instead. Such a command runs on the
// window's command thread, ahead of every other page's commands, so a longer
// wait would hold them all; past this it answers busy.
inline constexpr std::chrono::seconds kWindowCommandLockWait{1};

using LockDeadline = std::chrono::steady_clock::time_point;

// Marks the calling thread, for as long as the object lives, as running a
// command of the window: every wait for a folder's lock on it (lock_deadline)
// is cut to `bound`, whatever its caller asked for. Worker threads keep the
// waits they ask for.
class WindowCommandWaits {
public:
    explicit WindowCommandWaits(std::chrono::steady_clock::duration bound = kWindowCommandLockWait);
    ~WindowCommandWaits();
    WindowCommandWaits(const WindowCommandWaits&) = delete;
    WindowCommandWaits& operator=(const WindowCommandWaits&) = delete;

private:
    std::chrono::steady_clock::duration outer_;
};

// The end of a wait of `wait` from now, on this thread.
LockDeadline lock_deadline(std::chrono::steady_clock::duration wait);

// Takes an exclusive flock on `fd`, trying until `deadline`: 0 once held,
// EWOULDBLOCK when another held it all that time (or until `keep_waiting`,
// asked after each try that found it held, answered false), else the errno
// of flock.
int lock_descriptor_until(int fd, LockDeadline deadline, const std::function<bool()>& keep_waiting = {});

// "{folder} is busy: {writer} is writing it. Try again in a moment."
AppError folder_busy_error(std::string_view folder, std::string_view writer);

class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder,
                        std::chrono::steady_clock::duration wait = kFolderLockWait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // 0 while the lock is held (where the folder's file system has no such
    // locks: against the other holders in this process only); else the
    // errno of opening or locking.
    int error() const { return error_; }
    // Another held the lock for the whole wait.
    bool busy() const { return error_ == EWOULDBLOCK; }

private:
    int fd_ = -1;
    int error_ = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> unlocked_;  // the folder's device and inode
};

}  // namespace kz
