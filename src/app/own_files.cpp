/*
 * Tells which temporary files in a folder were left behind by writers that are gone, and holds the
 * lock, identity and open helpers that this takes. The sweep, remove_abandoned_temporaries, reads
 * a process id out of each name, opens the file without following a link, tries its lock and
 * unlinks it only if the name still leads to the open file. The descriptor has to stay open until
 * the unlink is done, because it carries both the lock and the identity compared. Files are
 * reached through an open folder descriptor, so renaming the folder meanwhile does not lead the
 * sweep elsewhere.
 */
#include "app/own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>

#include "app/regular_file.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFreshSuffix = ".new";

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

// Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does but
// belongs to someone else. Ids of 0 and below are refused first, because kill takes them as
// process groups.
bool process_runs(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool exists_here(const fs::path& path) { return identity_here(path).has_value(); }

std::optional<FileIdentity> identity_here(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return identity_of(info);
}

bool is_real_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Works from the last ".tmp-": "note.tmp-12-ab" leaves "12-ab", whose dash at 2 splits the id 12
// from the hex part. Either part being empty gives none.
std::optional<pid_t> temporary_writer(std::string_view name) {
    constexpr std::string_view mark = ".tmp-";
    const auto at = name.rfind(mark);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(at + mark.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
    for (char c : rest.substr(dash + 1)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    pid_t pid = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + dash, pid);
    // The digits must reach right up to the dash, so "12x-ab" gives none, as does a number too
    // large for pid_t.
    if (parsed.ec != std::errc() || parsed.ptr != rest.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// Here the stem includes its ".tmp": for "a.tmp-12-ab" it is "a.tmp", and the last ".tmp-" at 1
// plus 4 equals its size 5. That comparison keeps a stem which stops at an earlier ".tmp-" in the
// name from matching.
bool is_temporary_of(std::string_view name, std::string_view stem) {
    return name.starts_with(stem) && name.size() > stem.size() && name[stem.size()] == '-' &&
           stem.ends_with(".tmp") && name.rfind(".tmp-") + 4 == stem.size() && temporary_writer(name).has_value();
}

std::string fresh_name_of(std::string_view temporary_name) {
    return std::string(temporary_name) + std::string(kFreshSuffix);
}

std::optional<pid_t> fresh_temporary_writer(std::string_view name) {
    if (!name.ends_with(kFreshSuffix)) return std::nullopt;
    return temporary_writer(name.substr(0, name.size() - kFreshSuffix.size()));
}

void hold_while_writing(int fd) {
    // A fresh file or a folder only this process locks: taken at once. A
    // file system without flock leaves the writer's pid to speak for it.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

bool locks_refused(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

LockTry try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::Taken;
        // A signal that interrupts the call says nothing about the lock, so the try is made again.
        if (errno == EINTR) continue;
        // Any other failure (a bad descriptor) is no proof of a free lock.
        return locks_refused(errno) ? LockTry::Refused : LockTry::Held;
    }
}

bool take_if_abandoned(int fd, pid_t writer) {
    switch (try_lock(fd)) {
        case LockTry::Taken: return true;
        case LockTry::Held: return false;
        // Without locks only the process id is left to go by, so an unknown writer (0) and this
        // process itself count as not abandoned.
        case LockTry::Refused: return writer > 0 && writer != ::getpid() && !process_runs(writer);
    }
    return false;
}

Result<OwnedFd> open_folder_below(const fs::path& base, const fs::path& relative) {
    OwnedFd folder(::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::unexpected(AppError::io_errno(errno));
    // Opened one component at a time because O_NOFOLLOW guards only the last component of a path;
    // a link in the middle of a longer one would be followed.
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".") continue;
        OwnedFd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::unexpected(AppError::io_errno(errno));
        folder = std::move(next);
    }
    return folder;
}

Result<OwnedFd> open_own_file(int folder, const std::string& name, std::size_t max_bytes) {
    OwnedFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // O_NOFOLLOW answers a link with ELOOP; a FIFO without a writer may answer ENXIO.
        if (errno == ELOOP || errno == ENXIO) return std::unexpected(not_regular_file());
        return std::unexpected(AppError::io_errno(errno));
    }
    // Kind and size are asked of the open descriptor, not of the name, so the answer is about the
    // very file the caller gets even if the name is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(AppError::io_errno(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular_file());
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(AppError::invalid("is larger than {} bytes; it was not read", max_bytes));
    }
    return fd;
}

bool unlink_if_same(int folder, const std::string& name, int fd) {
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Device and inode are compared together, since an inode number is unique only within its
    // device. While `fd` is open the inode cannot be given to a new file, so equal numbers do mean
    // the same file.
    if (identity_of(held) != identity_of(named) || !S_ISREG(named.st_mode)) return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

std::vector<std::string> names_in_folder(int folder, const std::function<bool(std::string_view)>& wanted) {
    std::vector<std::string> names;
    // closedir also closes the descriptor under it, so the listing runs on a duplicate and the
    // caller's stays open. The two share one read position, hence the rewind: without it a second
    // listing of the same folder would begin where the first ended. A failure here gives an empty
    // list.
    const int listed = ::dup(folder);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && wanted(name)) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

namespace {

// Removes `name` from the open folder when its writer no longer runs; under
// a fresh name, only once the writer's process is gone as well as its lock.
bool remove_if_abandoned(int folder, const std::string& name, pid_t writer, bool fresh) {
    if (writer == ::getpid()) return false;  // this process's own, in flight
    // SIZE_MAX lifts the size limit, as nothing is read. Anything but a regular file is still
    // refused, and so stays in the folder.
    auto fd = open_own_file(folder, name, SIZE_MAX);
    if (!fd || !take_if_abandoned(fd->get(), writer)) return false;
    if (fresh && process_runs(writer)) return false;
    return unlink_if_same(folder, name, fd->get());
}

}  // namespace

std::vector<std::string> temporary_names(int folder) {
    return names_in_folder(folder, [](std::string_view name) { return temporary_writer(name).has_value(); });
}

std::size_t remove_abandoned_temporaries(int folder) {
    std::size_t removed = 0;
    // The names are gathered before the first removal, so the folder is not changed while it is
    // being read. Each name in the list has parsed once already, which is why the writer can be
    // taken without a check.
    for (const std::string& name : temporary_names(folder)) {
        removed += remove_if_abandoned(folder, name, *temporary_writer(name), false);
    }
    // No name is met in both passes: the ".new" ending is not hexadecimal, so temporary_writer
    // refuses "a.tmp-12-ab.new" until the suffix is cut off.
    const auto fresh =
        names_in_folder(folder, [](std::string_view name) { return fresh_temporary_writer(name).has_value(); });
    for (const std::string& name : fresh) removed += remove_if_abandoned(folder, name, *fresh_temporary_writer(name), true);
    return removed;
}

}  // namespace kz
