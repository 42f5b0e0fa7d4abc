#include "kvr/folder_lock.h"

namespace kz {

LockedKvrFolders lock_kvr_folders() {
    // Process-wide by nature: two commands on two threads must meet here.
    static std::mutex mutex;
    static KvrFolderState state;
    return {std::unique_lock(mutex), state};
}

}  // namespace kz
