// An exclusive lock on a folder, taken with flock on the folder itself: no
// lock file is left in the folder, and it holds between threads (each opens
// its own descriptor) and between processes. Released when the object goes.
#pragma once

#include <filesystem>

namespace kz {

class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // 0 while the lock is held, else the errno of opening or locking.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace kz
