#include "kvr/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "app/atomic_file.h"
#include "kvr/table_set.h"

namespace kz {

std::optional<LockedKvrFolders> lock_kvr_folders(LockDeadline deadline) {
    // Process-wide by nature: two commands on two threads must meet here.
    static std::timed_mutex mutex;
    static KvrFolderState state;
    std::unique_lock lock(mutex, deadline);
    if (!lock.owns_lock()) return std::nullopt;
    return LockedKvrFolders{std::move(lock), state};
}

OpenedKvrFolder::~OpenedKvrFolder() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the folder's lock
}

namespace {

AppError kvr_folder_busy() {
    return folder_busy_error("Kavero's data folder", "an export or another window of this program");
}

}  // namespace

Result<OpenedKvrFolder> open_kvr_folder(const std::filesystem::path& folder,
                                        std::chrono::steady_clock::duration wait) {
    const LockDeadline deadline = lock_deadline(wait);
    auto folders = lock_kvr_folders(deadline);
    if (!folders) return std::unexpected(kvr_folder_busy());
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    OpenedKvrFolder opened(std::move(*folders), fd);
    if (fd < 0) return opened;
    // A file system without such locks leaves the process's lock alone in
    // charge.
    if (lock_descriptor_until(fd, deadline) == EWOULDBLOCK) return std::unexpected(kvr_folder_busy());
    auto finished = finish_unfinished_table_set(folder);
    if (!finished) {
        return std::unexpected(AppError::invalid(
            "Kavero's data folder holds a write that was cut off and could not be undone: {}",
            finished.error().text()));
    }
    if (*finished) opened.state().undo_notice = std::move(*finished);
    // Temporary files of writers that died before their journal was written.
    remove_stale_temporaries(folder);
    return opened;
}

}  // namespace kz
