// The lock around Kavero's data folders. Within the process one mutex: the
// export, page edits, restores and reads take it for their whole run, so none
// of them sees a folder half-written by another; it also guards the record of
// the last page-edit backup, which only lives in memory. Between processes
// (two windows of this program, or one killed mid-write) a lock on the folder
// itself, which the system drops with its holder: whoever holds it next first
// finishes what a killed writer left (see table_set.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/error.h"
#include "app/folder_lock.h"

namespace kz {

struct PageEditBackupMark {
    std::string key;  // the data folder's text followed by the data-set suffix
    std::chrono::steady_clock::time_point taken;
};

struct KvrFolderState {
    std::optional<PageEditBackupMark> last_page_edit_backup;
    // What an undo of a cut-off write kept, until a command's answer tells
    // the user (kvr_files and kvr_write carry it; others leave it here).
    std::optional<std::string> undo_notice;
};

struct LockedKvrFolders {
    std::unique_lock<std::timed_mutex> lock;
    KvrFolderState& state;
};

// The process's lock, waited for until `deadline`; none when another command
// held it all that time.
std::optional<LockedKvrFolders> lock_kvr_folders(LockDeadline deadline);

// The process's lock and the folder's, held until this is dropped.
class OpenedKvrFolder {
public:
    OpenedKvrFolder(LockedKvrFolders folders, int fd) : folders_(std::move(folders)), fd_(fd) {}
    OpenedKvrFolder(OpenedKvrFolder&& other) noexcept : folders_(std::move(other.folders_)), fd_(other.fd_) {
        other.fd_ = -1;
    }
    OpenedKvrFolder& operator=(OpenedKvrFolder&&) = delete;
    ~OpenedKvrFolder();

    KvrFolderState& state() { return folders_.state; }
    // The undo notice waiting to be told, taken so it is told once.
    std::optional<std::string> take_undo_notice() { return std::exchange(folders_.state.undo_notice, std::nullopt); }

private:
    LockedKvrFolders folders_;
    int fd_;
};

// Locks the folder and finishes an unfinished write there before anything
// else reads or writes it; an undo that kept Kavero's later saves leaves its
// notice in the state, and the command goes on. A folder that does not exist (or is no folder) is
// only locked within the process: there is nothing in it to finish.
//
// Another program's lock on the folder (a sync or backup tool's, told apart
// by the mark this program's holders add to theirs) fails at once after the
// short wait of a window's command, saying so.
//
// Both locks together are waited for at most `wait`, and on the window's
// command thread at most kWindowCommandLockWait (WindowCommandWaits): an
// export holds them for its whole run, and a command of the window
// (kvr_files) waiting behind it holds up every command after it. Past the
// wait it fails as busy.
// Marks the folder's lock, held through `fd`, as this program's (for as long
// as `fd`'s open file lasts). Only calls that are safe after fork.
void mark_kvr_folder_held(int fd);

Result<OpenedKvrFolder> open_kvr_folder(const std::filesystem::path& folder,
                                        std::chrono::steady_clock::duration wait = kFolderLockWait);

}  // namespace kz
