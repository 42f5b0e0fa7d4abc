#include "kvr/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "app/atomic_file.h"
#include "kvr/backups.h"
#include "kvr/table_set.h"
#include "store/database.h"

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

// One byte far beyond any folder's size, locked with an open-file-description
// lock (apart from flock, which other programs take as well) by each holder
// of the folder's lock that is this program: the holder of a flock without it
// is another program.
constexpr off_t kProgramMark = 0x4b5a'4b56'5200;

struct flock mark_range(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kProgramMark;
    range.l_len = 1;
    return range;
}

bool program_mark_held(int fd) {
    struct flock range = mark_range(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Tells, while the folder's lock is held by another, whether that is this
// program: an export or another window waits its turn, another program's
// lock (a sync or backup tool's) is told at once, after the short wait a
// window's command gets, in case it is let go by then.
class HolderWatch {
public:
    bool keep_waiting(int fd) {
        const auto now = std::chrono::steady_clock::now();
        if (program_mark_held(fd)) {
            foreign_since_.reset();
            return true;
        }
        // Between taking the lock and its mark this program's holder looks
        // foreign for a moment: only a lock unmarked all this wait is another's.
        if (!foreign_since_) foreign_since_ = now;
        return now - *foreign_since_ < kWindowCommandLockWait;
    }
    bool foreign() const { return foreign_since_.has_value(); }

private:
    std::optional<std::chrono::steady_clock::time_point> foreign_since_;
};

AppError kvr_folder_busy() {
    return folder_busy_error("Kavero's data folder", "an export or another window of this program");
}

AppError kvr_folder_held_elsewhere(const std::filesystem::path& folder) {
    return AppError::invalid(
        "Another program holds a lock on Kavero's data folder {}. Close that program or wait until it lets go, then "
        "try again.",
        path_text(folder));
}

}  // namespace

void mark_kvr_folder_held(int fd) {
    struct flock range = mark_range(F_RDLCK);
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0 && errno == EINTR) {
    }
}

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
    HolderWatch watch;
    const int locked = lock_descriptor_until(fd, deadline, [&] { return watch.keep_waiting(fd); });
    if (locked == EWOULDBLOCK) {
        return std::unexpected(watch.foreign() ? kvr_folder_held_elsewhere(folder) : kvr_folder_busy());
    }
    if (locked == 0) mark_kvr_folder_held(fd);
    auto finished = finish_unfinished_table_set(folder);
    if (!finished) {
        return std::unexpected(AppError::invalid(
            "Kavero's data folder holds a write that was cut off and could not be undone: {}",
            finished.error().text()));
    }
    if (*finished) opened.state().undo_notice = std::move(*finished);
    // Temporary files of writers that died before their journal was written,
    // and backups whose makers died before they were finished.
    remove_stale_temporaries(folder);
    remove_unfinished_backups(folder);
    return opened;
}

}  // namespace kz
