// What the program finds in its folders and may act on: a journal, a note, a
// staging folder, a temporary file another run left. Others write these
// folders too (a person, a sync tool, a second copy of the program), so what
// lies there is opened as what it must be, its kind and size checked first,
// and no link is followed. Whether the writer of such a file still runs is
// told by a lock the writer holds on it (flock), which the kernel drops when
// the writer dies, never by a process id that a later process may carry.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/error.h"
#include "app/owned_fd.h"

namespace kz {

// What a file is whatever its name: it stays with the file through renames.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Whether anything, a link included, has the name.
bool exists_here(const std::filesystem::path& path);

// The identity of what has the name, a link's own when it is one; none when
// nothing has it.
std::optional<FileIdentity> identity_here(const std::filesystem::path& path);

// Whether the name is a folder itself, not a link to one.
bool is_real_folder(const std::filesystem::path& path);

// The process id in a temporary name that unique_temporary_path gave:
// "{stem}.tmp-{pid}-{hex}"; none for any other name.
std::optional<pid_t> temporary_writer(std::string_view name);

// Whether `name` is one that unique_temporary_path gave for `stem`.
bool is_temporary_of(std::string_view name, std::string_view stem);

// A temporary is created under its fresh name, the temporary's own with
// ".new" added, and takes the temporary's name only once its writer holds
// its lock: between the creation and the lock a sweep would find its lock
// free. A fresh name goes only once its lock is free and its writer's
// process is gone too.
std::string fresh_name_of(std::string_view temporary_name);

// The process id in a fresh name (fresh_name_of a temporary's); none for
// any other name.
std::optional<pid_t> fresh_temporary_writer(std::string_view name);

// Taken by a writer on the file or folder it has in flight, for as long as
// it is: while it is held, a sweep tells the file is not abandoned.
void hold_while_writing(int fd);

// How a try for the lock on a file or folder went. Refused: the file system
// has no such locks (a network folder without a lock service answers
// ENOLCK), which says nothing of another holder.
enum class LockTry { Taken, Held, Refused };

// One try for the exclusive lock on `fd`, without waiting; once Taken it is
// held through `fd`.
LockTry try_lock(int fd);

// Whether flock's errno says the file system refuses such locks.
bool locks_refused(int error);

// Whether a process of this id runs. For file systems without flock only: a
// pid says little (it may be reused after a reboot), but it is all there is.
bool process_runs(pid_t pid);

// Whether the writer that held `fd`'s file no longer runs: its lock can be
// taken, and is then held through `fd`. Where the file system has no such
// locks, the process id named with the file (0: none) decides.
bool take_if_abandoned(int fd, pid_t writer = 0);

// The folder `relative` below `base`, opened with every component of
// `relative` a real folder (no link followed); `base` is opened as given.
Result<OwnedFd> open_folder_below(const std::filesystem::path& base, const std::filesystem::path& relative);

// A file of the program's own, `name` in the open folder `folder`: opened
// without following a link and without waiting (a FIFO, a device or a
// folder is refused), a regular file no larger than `max_bytes`. A missing
// name is an Io error with ENOENT. read_open_regular_file reads it.
Result<OwnedFd> open_own_file(int folder, const std::string& name, std::size_t max_bytes);

// Removes `name` from the open folder only while it is still the file `fd`
// holds open: what took the name meanwhile stays.
bool unlink_if_same(int folder, const std::string& name, int fd);

// The names in the open folder ("." and ".." never) that `wanted` keeps.
std::vector<std::string> names_in_folder(int folder, const std::function<bool(std::string_view)>& wanted);

// The names in the open folder that temporary_writer reads a writer from.
std::vector<std::string> temporary_names(int folder);

// Removes the temporary files directly in the open folder (not below it)
// whose writers no longer run, under their fresh names too. Answers how
// many went.
std::size_t remove_abandoned_temporaries(int folder);

}  // namespace kz
