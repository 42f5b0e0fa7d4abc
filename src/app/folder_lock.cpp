#include "app/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/own_files.h"

namespace kz {

namespace {

// The bound WindowCommandWaits set on this thread; max(): none.
thread_local std::chrono::steady_clock::duration window_command_bound = std::chrono::steady_clock::duration::max();

}  // namespace

WindowCommandWaits::WindowCommandWaits(std::chrono::steady_clock::duration bound) : outer_(window_command_bound) {
    window_command_bound = std::min(bound, outer_);
}

WindowCommandWaits::~WindowCommandWaits() { window_command_bound = outer_; }

LockDeadline lock_deadline(std::chrono::steady_clock::duration wait) {
    return std::chrono::steady_clock::now() + std::min(wait, window_command_bound);
}

int lock_descriptor_until(int fd, LockDeadline deadline, const std::function<bool()>& keep_waiting) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
        if (keep_waiting && !keep_waiting()) return EWOULDBLOCK;
        // flock has no timed form; a short nap keeps the retries cheap.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

AppError folder_busy_error(std::string_view folder, std::string_view writer) {
    return AppError::invalid("{} is busy: {} is writing it. Try again in a moment.", folder, writer);
}

namespace {

using FolderKey = std::pair<std::uint64_t, std::uint64_t>;

// Where a folder's file system refuses flock (a network folder), nothing
// tells of a holder in another process; the threads of this one still meet
// here, one holder a folder at a time.
class UnlockableFolders {
public:
    bool take(const FolderKey& key, LockDeadline deadline) {
        std::unique_lock lock(mutex_);
        if (!freed_.wait_until(lock, deadline, [&] { return !held_.contains(key); })) return false;
        held_.insert(key);
        return true;
    }
    void give(const FolderKey& key) {
        {
            const std::lock_guard lock(mutex_);
            held_.erase(key);
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::set<FolderKey> held_;
};

UnlockableFolders& unlockable_folders() {
    static UnlockableFolders folders;
    return folders;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, std::chrono::steady_clock::duration wait)
    : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    const LockDeadline deadline = lock_deadline(wait);
    struct stat info {};
    if (fd_ < 0) {
        error_ = errno;
    } else if ((error_ = lock_descriptor_until(fd_, deadline)) == 0) {
        return;
    } else if (locks_refused(error_) && ::fstat(fd_, &info) == 0) {
        // Another process cannot be told of: the work goes on guarded
        // within this process only, rather than never.
        const FolderKey key{info.st_dev, info.st_ino};
        error_ = unlockable_folders().take(key, deadline) ? 0 : EWOULDBLOCK;
        if (error_ == 0) {
            unlocked_ = key;
            return;
        }
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock() {
    if (unlocked_) unlockable_folders().give(*unlocked_);
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace kz
