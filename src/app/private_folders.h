// The money records are the user's alone: the folders the program makes are
// made 0700 and its files 0600 (the umask can only take bits away from
// those), and what it finds of its own with wider modes, from an earlier
// version or another tool, it narrows. It narrows only what is its own and
// the user's: never through a link, never what another user owns, and never
// a folder the user keeps for others too (their Documents, a Kavero folder).
#pragma once

#include <filesystem>
#include <system_error>

namespace kz {

// As std::filesystem::create_directories, but every folder it makes is made
// with mode 0700; folders that exist already are left as they are.
void create_private_directories(const std::filesystem::path& folder, std::error_code& ec);

// Takes the group's and others' bits off the folder or regular file named
// `name` in the open folder `folder` (AT_FDCWD: a path as it stands), when
// it is the user's own and not a link; anything else, and a name that is
// not there, is left alone. Its descriptor is never opened, so the locks the
// process holds on it through another (SQLite's) stay.
void narrow_to_owner(int folder, const char* name);
void narrow_to_owner(const std::filesystem::path& path);

}  // namespace kz
