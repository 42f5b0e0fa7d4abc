#include "kvr/shared_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/owned_fd.h"

namespace kz {

namespace {

constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;

// The group bits a folder passes on to what is made in it: none unless
// group members may write it.
mode_t group_bits_from(const std::filesystem::path& folder, mode_t wanted) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IWGRP) == 0) return 0;
    return info.st_mode & wanted;
}

void add_mode_bits(int fd, mode_t bits) {
    struct stat info {};
    if (bits == 0 || ::fstat(fd, &info) != 0 || (info.st_mode & bits) == bits) return;
    // All bits kept but for those added: a folder's setgid bit included.
    (void)::fchmod(fd, (info.st_mode & 07777) | bits);
}

}  // namespace

std::optional<FileAccess> access_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileAccess{info.st_mode & kPermissionBits, info.st_gid};
}

unsigned creation_mode(const std::optional<FileAccess>& like) { return like ? 0600 : 0666; }

void give_access(int fd, const std::optional<FileAccess>& like, const std::filesystem::path& folder) {
    if (!like) {
        add_mode_bits(fd, group_bits_from(folder, S_IRGRP | S_IWGRP));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    // Only a member of the group (or root) may give it: fchown says EPERM else.
    const bool group_kept = info.st_gid == like->group || ::fchown(fd, static_cast<uid_t>(-1), like->group) == 0;
    mode_t mode = like->mode;
    if (!group_kept) mode = (mode & ~S_IRWXG) | ((mode & S_IRWXO) << 3);
    (void)::fchmod(fd, mode);
}

void share_like_parent(const std::filesystem::path& folder, const std::filesystem::path& parent) {
    const OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) add_mode_bits(fd.get(), group_bits_from(parent, S_IRWXG));
}

}  // namespace kz
