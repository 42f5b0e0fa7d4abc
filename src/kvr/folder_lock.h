// The one lock around writes into Kavero's data folders: the export, page
// edits and restores take it for their whole run, so none of them sees the
// folder half-written by another. It also guards the record of the last
// page-edit backup, which only lives in memory.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace kz {

struct PageEditBackupMark {
    std::string key;  // the data folder's text followed by the data-set suffix
    std::chrono::steady_clock::time_point taken;
};

struct KvrFolderState {
    std::optional<PageEditBackupMark> last_page_edit_backup;
};

struct LockedKvrFolders {
    std::unique_lock<std::mutex> lock;
    KvrFolderState& state;
};

LockedKvrFolders lock_kvr_folders();

}  // namespace kz
