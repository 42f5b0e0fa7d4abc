#include "kvr/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "app/atomic_file.h"
#include "kvr/table_set.h"

namespace kz {

LockedKvrFolders lock_kvr_folders() {
    // Process-wide by nature: two commands on two threads must meet here.
    static std::mutex mutex;
    static KvrFolderState state;
    return {std::unique_lock(mutex), state};
}

OpenedKvrFolder::~OpenedKvrFolder() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the folder's lock
}

namespace {

// Waits, bounded, for the lock on the folder. False only when another holds
// it all that time; a file system without such locks leaves the process's
// lock alone in charge.
bool lock_folder(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kKvrFolderLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

Result<OpenedKvrFolder> open_kvr_folder(const std::filesystem::path& folder) {
    auto folders = lock_kvr_folders();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    OpenedKvrFolder opened(std::move(folders), fd);
    if (fd < 0) return opened;
    if (!lock_folder(fd)) {
        return std::unexpected(AppError::invalid(
            "Kavero's data folder is busy: another window of this program is writing it. Try again in a moment."));
    }
    if (auto finished = finish_unfinished_table_set(folder); !finished) {
        return std::unexpected(AppError::invalid(
            "Kavero's data folder holds a write that was cut off and could not be undone: {}",
            finished.error().text()));
    }
    // Temporary files of writers that died before their journal was written.
    remove_stale_temporaries(folder);
    return opened;
}

}  // namespace kz
