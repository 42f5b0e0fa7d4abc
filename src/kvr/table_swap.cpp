#include "kvr/table_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/atomic_file.h"
#include "app/own_files.h"
#include "kvr/data_folder.h"
#include "kvr/table_writer.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

AppError rename_error(const fs::path& target) {
    return AppError::invalid(path_error_text(target, {errno, std::system_category()}));
}

// The file system has no such rename: its driver knows no flag (EINVAL,
// EOPNOTSUPP), or the kernel no renameat2 (ENOSYS).
bool no_such_rename(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

int exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

// What a name holds as one look sees it: which file, how long, and when it
// last changed. Any write or replacement changes it.
struct Look {
    FileIdentity identity;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const Look& o) const {
        return identity == o.identity && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<Look> look_at(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Look{{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
                info.st_size,
                info.st_mtim,
                info.st_ctim};
}

// Without an exchange: checked, then renamed over, with nothing but one
// look between the check and the rename.
Result<bool> checked_rename(const fs::path& incoming, const fs::path& target, const Replaceable& replaceable) {
    const auto before = look_at(target);
    const auto bytes = TRY(read_table_bytes(target));
    if (!replaceable(bytes) || look_at(target) != before) return false;
    if (::rename(incoming.c_str(), target.c_str()) != 0) return std::unexpected(rename_error(target));
    return true;
}

// The exchange undone: what came out goes back. Should a later change have
// taken the target between the two exchanges, it is the one put back, and
// the earlier one it replaced stays at `incoming`'s name.
Result<void> exchange_back(const fs::path& incoming, const fs::path& target,
                           const std::optional<FileIdentity>& incoming_file) {
    if (exchange(incoming, target) != 0) return std::unexpected(rename_error(target));
    if (identity_here(incoming) != incoming_file && exchange(incoming, target) != 0) {
        return std::unexpected(rename_error(target));
    }
    return {};
}

// A target that refused to be read once it came out: refused again, named
// as itself, now that it is back.
Result<bool> unreadable(const fs::path& target) {
    auto again = read_table_bytes(target);
    if (!again) return std::unexpected(again.error());
    return false;
}

}  // namespace

Result<bool> swap_in_if(const fs::path& incoming, const fs::path& target, const Replaceable& replaceable) {
    const auto incoming_file = identity_here(incoming);
    // A target that comes and goes between the tries is changing: refused.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (exchange(incoming, target) == 0) {
            const auto came_out = read_table_bytes(incoming);
            if (came_out && *came_out && replaceable(*came_out)) return true;
            TRY(exchange_back(incoming, target, incoming_file));
            return came_out ? Result<bool>(false) : unreadable(target);
        }
        if (no_such_rename(errno)) return checked_rename(incoming, target, replaceable);
        if (errno != ENOENT) return std::unexpected(rename_error(target));
        // Nothing in the target's place: a new name, never over a file that
        // arrived meanwhile (that one is exchanged with and checked).
        if (!replaceable(std::nullopt)) return false;
        if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (no_such_rename(errno)) return checked_rename(incoming, target, replaceable);
        if (errno != EEXIST) return std::unexpected(rename_error(target));
    }
    return false;
}

Result<bool> remove_if(const fs::path& target, const Replaceable& removable) {
    // Taken aside under a temporary's name first, so what is checked is what
    // goes; a file that is not to go returns to its name.
    const fs::path aside = unique_temporary_path(temporary_table_stem(target));
    if (::rename(target.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return true;
        return std::unexpected(rename_error(target));
    }
    const auto taken = read_table_bytes(aside);
    if (taken && *taken && removable(*taken)) {
        ::unlink(aside.c_str());
        return true;
    }
    int back = ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (back != 0 && no_such_rename(errno)) back = ::rename(aside.c_str(), target.c_str());
    if (back != 0) {
        if (errno != EEXIST) return std::unexpected(rename_error(target));
        // A later file took the name meanwhile: it stays, and the earlier
        // one it replaced goes.
        ::unlink(aside.c_str());
    }
    return taken ? Result<bool>(false) : unreadable(target);
}

}  // namespace kz
