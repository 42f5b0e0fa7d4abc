// Who may read and write what this program puts in Kavero's folder. The
// folder may be shared by a household's accounts (a folder of their group,
// setgid and group-writable, its tables of that group), so what one account
// writes there must stay usable by the others: a file that replaces or
// copies another takes that one's permission bits and group, as far as the
// user may set them, and a new file or folder follows the folder it is made
// in, taking its group (the kernel gives a setgid folder's) and group read
// and write where that folder is group-writable. Nothing is ever made wider
// than what it replaces or copies, and no setuid or setgid bit is given to a
// file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace kz {

// The access of an existing file: its permission bits and its group.
struct FileAccess {
    mode_t mode = 0;  // the permission bits alone
    gid_t group = 0;
};

// The access of the regular file at `path` (a link is not followed); none
// when nothing, or no regular file, has the name.
std::optional<FileAccess> access_of(const std::filesystem::path& path);

// The mode to create a file with before give_access: private while it is
// written when it will take another's access, else the usual one (the
// umask applies).
unsigned creation_mode(const std::optional<FileAccess>& like);

// Gives the open file, made in `folder`, the access of `like`; for a new
// file (none), its folder's group access. Where the user may not give the
// old group, the file keeps the user's and that group gets no more than
// everyone had. Best effort: what cannot be set stays as it was made.
void give_access(int fd, const std::optional<FileAccess>& like, const std::filesystem::path& folder);

// A folder made in `parent` (or found there, if it is the user's): group
// read, write and search added where the parent is group-writable. The
// group itself is the kernel's to give. Best effort.
void share_like_parent(const std::filesystem::path& folder, const std::filesystem::path& parent);

}  // namespace kz
