#include "app/private_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kz {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kOthersBits = 077;

bool is_folder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void create_private_directories(const fs::path& folder, std::error_code& ec) {
    ec.clear();
    if (folder.empty() || is_folder(folder)) return;
    // Parents first, as create_directories makes them; a link to a folder
    // among the parents is followed, as there.
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        create_private_directories(parent, ec);
        if (ec) return;
    }
    if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) return;
    const int error = errno;
    // Made meanwhile by another writer: that folder serves.
    if (error == EEXIST && is_folder(folder)) return;
    ec.assign(error == EEXIST ? ENOTDIR : error, std::generic_category());
}

void narrow_to_owner(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) || info.st_uid != ::geteuid()) return;
    if ((info.st_mode & kOthersBits) == 0) return;
    // Nothing followed should the name have turned into a link meanwhile;
    // best effort: a file system without modes keeps its own.
    (void)::fchmodat(folder, name, info.st_mode & 07777 & ~kOthersBits, AT_SYMLINK_NOFOLLOW);
}

void narrow_to_owner(const fs::path& path) { narrow_to_owner(AT_FDCWD, path.c_str()); }

}  // namespace kz
