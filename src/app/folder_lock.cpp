#include "app/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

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

int lock_descriptor_until(int fd, LockDeadline deadline) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
        // flock has no timed form; a short nap keeps the retries cheap.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

AppError folder_busy_error(std::string_view folder, std::string_view writer) {
    return AppError::invalid("{} is busy: {} is writing it. Try again in a moment.", folder, writer);
}

FolderLock::FolderLock(const std::filesystem::path& folder, std::chrono::steady_clock::duration wait)
    : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) {
        error_ = errno;
    } else if ((error_ = lock_descriptor_until(fd_, lock_deadline(wait))) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace kz
