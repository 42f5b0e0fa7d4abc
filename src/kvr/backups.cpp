#include "kvr/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "app/atomic_file.h"
#include "app/own_files.h"
#include "kvr/data_folder.h"
#include "kvr/shared_access.h"
#include "kvr/table_set.h"
#include "kvr/table_writer.h"
#include "store/database.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotABackup = "not one of this folder's Kavero backups";

// A restore holds every file it puts back and every file they replace until
// the last is in place; what lies in a backup folder may have been put there
// by anyone, so both their number and their bytes are bounded. A data set is
// nine tables of far less.
constexpr std::size_t kMostRestoredFiles = 256;
constexpr std::size_t kMostRestoredBytes = std::size_t{256} << 20;

std::error_code last_error() { return {errno, std::system_category()}; }

// The backups folder, created when missing; refused when it is a link or no
// folder: what lies in Kavero's folder may have been put there by anyone,
// and a backup must not land elsewhere.
std::expected<fs::path, std::string> backups_folder_to_write(const fs::path& data_folder) {
    const fs::path backups = kvr_backups_folder(data_folder);
    if (::mkdir(backups.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(path_error_text(backups, last_error()));
    if (!is_real_folder(backups)) {
        return std::unexpected(fmt::format("{}: not a folder inside Kavero's data folder (a link or a file); no backup "
                                           "was made",
                                           path_text(backups)));
    }
    // Also one made before its group could write it, where it is the user's.
    share_like_parent(backups, data_folder);
    return backups;
}

// The n-th name a backup may take: two backups in one second never share one.
fs::path candidate_name(const fs::path& parent, std::string_view name, int n) {
    return parent / (n == 1 ? std::string(name) : fmt::format("{} ({})", name, n));
}

// Claims a folder no earlier backup has: mkdir fails on any name that exists
// (a link included).
std::expected<fs::path, std::error_code> create_unique_folder(const fs::path& parent, std::string_view name) {
    for (int n = 1;; ++n) {
        const fs::path candidate = candidate_name(parent, name, n);
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return std::unexpected(last_error());
    }
}

// A backup is filled under a name no list shows and takes its own only once
// every copy in it is on the disk, so one cut short by a kill is never
// offered for a restore.
constexpr std::string_view kUnfinishedPrefix = ".unfinished-";

std::string unfinished_name(std::string_view name) { return fmt::format("{}{}", kUnfinishedPrefix, name); }

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names this program gives its backups: the time text
// ("%Y%m%d_%H%M%S"), perhaps the reason after it, and " (2)", " (3)"... for
// a name that was taken.
bool is_backup_name(std::string_view name) {
    if (name.size() < 15 || !all_digits(name.substr(0, 8)) || name[8] != '_' || !all_digits(name.substr(9, 6))) {
        return false;
    }
    name.remove_prefix(15);
    for (const std::string_view reason : {" before KVR page edits", " before restore"}) {
        if (name.starts_with(reason)) {
            name.remove_prefix(reason.size());
            break;
        }
    }
    while (!name.empty()) {
        const auto close = name.find(')');
        if (!name.starts_with(" (") || close == std::string_view::npos || !all_digits(name.substr(2, close - 2))) {
            return false;
        }
        name.remove_prefix(close + 1);
    }
    return true;
}

bool is_unfinished_backup_name(std::string_view name) {
    return name.starts_with(kUnfinishedPrefix) && is_backup_name(name.substr(kUnfinishedPrefix.size()));
}

// What a backup being filled holds: copies under their own names and the
// temporaries of copies being written.
bool is_backup_entry_name(std::string_view name) {
    return name.ends_with(".csv") || temporary_writer(name) || fresh_temporary_writer(name);
}

// An unfinished backup, held open at `fd`, removed with the copies and
// temporaries in it; anything else found in it keeps it.
void remove_unfinished_backup(const fs::path& folder, int fd) {
    for (const std::string& name : names_in_folder(fd, is_backup_entry_name)) {
        struct stat info {};
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    ::rmdir(folder.c_str());
}

// A backup folder holding a temporary was cut short while a copy was being
// written into it (as backups were cut short before they were filled under
// an unfinished name).
bool holds_temporaries(const fs::path& folder) {
    const auto opened = open_folder_below(folder, {});
    return opened && !temporary_names(opened->get()).empty();
}

bool is_finished_backup(const fs::path& folder) {
    return !folder.filename().string().starts_with(kUnfinishedPrefix) && !holds_temporaries(folder);
}

// A backup being filled under its unfinished name. Its maker holds a lock on
// it while it lives, by which a sweep tells a live one from one a kill left;
// one let go unfinished (a copy failed) is removed with what it holds: the
// tables it copied are all still in the data folder, since nothing is
// written there before a backup is finished.
class BackupInTheMaking {
public:
    static std::expected<BackupInTheMaking, std::error_code> start(const fs::path& backups, std::string_view name) {
        const auto folder = create_unique_folder(backups, unfinished_name(name));
        if (!folder) return std::unexpected(folder.error());
        share_like_parent(*folder, backups);
        OwnedFd lock(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock) {
            const std::error_code failed = last_error();
            ::rmdir(folder->c_str());
            return std::unexpected(failed);
        }
        hold_while_writing(lock.get());
        return BackupInTheMaking(*folder, std::move(lock));
    }
    BackupInTheMaking(BackupInTheMaking&& other) noexcept
        : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
    BackupInTheMaking& operator=(BackupInTheMaking&&) = delete;
    ~BackupInTheMaking() {
        if (!path_.empty()) remove_unfinished_backup(path_, lock_.get());
    }

    const fs::path& path() const { return path_; }
    // Flushed and given its name, durably.
    Result<fs::path> finish(const fs::path& backups, std::string_view name);

private:
    BackupInTheMaking(fs::path path, OwnedFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}
    fs::path path_;  // empty once finished
    OwnedFd lock_;
};

// Renames the filled folder to the first free name, never over a backup.
// Where the file system has no no-replace rename, an empty folder claims the
// name and the filled one is renamed over it, which rename allows only for
// an empty folder.
std::expected<fs::path, std::error_code> rename_to_free_name(const fs::path& filled, const fs::path& parent,
                                                             std::string_view name) {
    for (int n = 1;; ++n) {
        const fs::path candidate = candidate_name(parent, name, n);
        if (::renameat2(AT_FDCWD, filled.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
        if (::mkdir(candidate.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(last_error());
        }
        if (::rename(filled.c_str(), candidate.c_str()) == 0) return candidate;
        const std::error_code failed = last_error();
        ::rmdir(candidate.c_str());
        return std::unexpected(failed);
    }
}

// The filled backup flushed and given its name, durably.
Result<fs::path> finish_backup(const fs::path& filled, const fs::path& backups, std::string_view name) {
    sync_folder(filled);
    const auto named = rename_to_free_name(filled, backups, name);
    if (!named) return std::unexpected(AppError::invalid(path_error_text(backups / name, named.error())));
    sync_folder(backups);
    return *named;
}

// The real folders directly in the backups folder.
std::vector<fs::path> backup_folders(const fs::path& backups) {
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(backups, ec);
    if (ec) return folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind_error;
        if (fs::is_directory(it->symlink_status(kind_error))) folders.push_back(it->path());
    }
    return folders;
}

Result<fs::path> BackupInTheMaking::finish(const fs::path& backups, std::string_view name) {
    auto named = TRY(finish_backup(path_, backups, name));
    path_.clear();
    return named;
}

// Unfinished backups whose makers no longer run (a kill, or a failure
// before the removal), removed. A live maker holds its backup's lock; where
// the file system has no locks nothing tells, and only the temporaries of
// writers that are gone are taken out of it.
void remove_unfinished_backups_in(const fs::path& backups) {
    const auto opened = open_folder_below(backups, {});
    if (!opened) return;
    for (const std::string& name : names_in_folder(opened->get(), is_unfinished_backup_name)) {
        const OwnedFd folder(::openat(opened->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) continue;
        switch (try_lock(folder.get())) {
            case LockTry::Taken: remove_unfinished_backup(backups / name, folder.get()); break;
            case LockTry::Held: break;
            case LockTry::Refused: remove_abandoned_temporaries(folder.get()); break;
        }
    }
}

// Run under Kavero's folder lock, which every maker of a backup holds. A
// backup cut short before backups were filled under an unfinished name,
// told by the temporary it holds, is first moved aside to such a name; then
// every unfinished one a maker left goes.
void sweep_unfinished_backups(const fs::path& backups) {
    for (const fs::path& folder : backup_folders(backups)) {
        const std::string name = folder.filename().string();
        if (is_backup_name(name) && holds_temporaries(folder)) {
            (void)rename_to_free_name(folder, backups, unfinished_name(name));
        }
    }
    remove_unfinished_backups_in(backups);
}

// Strictly below the backups folder once links, "." and ".." are resolved,
// and finished.
bool is_finished_backup_of(const fs::path& chosen, const fs::path& backups) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(chosen, ec);
    if (ec || !fs::is_directory(resolved, ec)) return false;
    const fs::path root = fs::canonical(backups, ec);
    if (ec) return false;
    auto p = resolved.begin();
    for (const fs::path& component : root) {
        if (p == resolved.end() || *p != component) return false;
        ++p;
    }
    if (p == resolved.end()) return false;
    // Nor a folder inside an unfinished backup.
    return !p->string().starts_with(kUnfinishedPrefix) && is_finished_backup(resolved);
}

// The csv files of a backup. One that is not a regular file (a link that
// would bring an outside file into Kavero's folder, a FIFO) refuses the restore.
std::expected<std::vector<std::string>, std::string> csv_files_of(const fs::path& backup) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(backup, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path_text(backup), ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".csv") continue;
        std::error_code kind_error;
        if (!fs::is_regular_file(it->symlink_status(kind_error))) {
            return std::unexpected(fmt::format("{} in the backup is not a regular file; nothing was restored",
                                               path_text(it->path().filename())));
        }
        if (names.size() == kMostRestoredFiles) {
            return std::unexpected(
                fmt::format("the backup holds more than {} csv files; nothing was restored", kMostRestoredFiles));
        }
        names.push_back(it->path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The size the file claims now, 0 when it is missing or no regular file (its
// reading then fails or finds nothing).
std::size_t claimed_size(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::size_t>(info.st_size);
}

// Refused before anything is read when the files already claim more than a
// restore may hold; the reads themselves are then held to what is left, for
// a file that grows meanwhile.
Result<void> check_restore_size(const fs::path& data_folder, const fs::path& backup,
                                const std::vector<std::string>& names) {
    std::size_t total = 0;
    for (const auto& name : names) {
        total += claimed_size(backup / name) + claimed_size(data_folder / name);
        if (total > kMostRestoredBytes) {
            return std::unexpected(AppError::invalid(
                "the backup's files and the ones they would replace hold more than {} MiB; nothing was restored",
                kMostRestoredBytes >> 20));
        }
    }
    return {};
}

// Reads one file against what is left of the restore's bytes.
Result<std::optional<std::string>> read_within(const fs::path& path, std::size_t& left) {
    auto bytes = TRY(read_table_bytes(path, std::min(left, kMaxKvrFileBytes)));
    if (bytes) left -= bytes->size();
    return bytes;
}

// One file copied into a backup folder; a file that has gone is passed over.
Result<void> copy_into(const fs::path& folder, const fs::path& file) {
    const auto bytes = TRY(read_table_bytes(file));
    if (!bytes) return {};
    // A household's tables stay theirs in the backup: readable by whom they were.
    auto written = write_file_into(folder / file.filename(), *bytes, access_of(file));
    if (!written) return std::unexpected(AppError::invalid(backup_error_text(file, written.error().io_code())));
    return {};
}

}  // namespace

fs::path kvr_backups_folder(const fs::path& data_folder) { return data_folder / kKvrBackupsFolder; }

Result<std::optional<fs::path>> make_kvr_backup(const fs::path& data_folder, std::string_view name,
                                                const std::vector<fs::path>& files) {
    if (files.empty()) return std::nullopt;
    const auto backups = backups_folder_to_write(data_folder);
    if (!backups) return std::unexpected(AppError::invalid(backups.error()));
    sweep_unfinished_backups(*backups);
    auto filling = BackupInTheMaking::start(*backups, name);
    if (!filling) return std::unexpected(AppError::invalid(path_error_text(*backups / name, filling.error())));
    for (const fs::path& file : files) TRY(copy_into(filling->path(), file));
    return filling->finish(*backups, name);
}

void remove_unfinished_backups(const fs::path& data_folder) {
    const fs::path backups = kvr_backups_folder(data_folder);
    if (is_real_folder(backups)) remove_unfinished_backups_in(backups);
}

std::vector<std::string> list_kvr_backups(const fs::path& data_folder) {
    std::vector<std::string> backups;
    const fs::path folder = kvr_backups_folder(data_folder);
    if (!is_real_folder(folder)) return backups;
    for (const fs::path& backup : backup_folders(folder)) {
        if (is_finished_backup(backup)) backups.push_back(path_text(backup));
    }
    std::sort(backups.begin(), backups.end(), std::greater<>());
    return backups;
}

Result<std::string> restore_kvr_backup_files(const fs::path& data_folder, std::string_view backup,
                                             std::string_view time_text) {
    const fs::path chosen{std::string(backup)};
    const fs::path backups = kvr_backups_folder(data_folder);
    if (backup.empty() || !is_real_folder(backups) || !is_finished_backup_of(chosen, backups)) {
        return std::unexpected(AppError::invalid(kNotABackup));
    }
    const auto names = csv_files_of(chosen);
    if (!names) return std::unexpected(AppError::invalid(names.error()));
    if (names->empty()) return std::unexpected(AppError::invalid("the backup has no files"));

    // Everything is read before anything is written: the files to put back,
    // and the current files with their fingerprints, for the safety copy and
    // for the check that Kavero did not save them meanwhile.
    TRY(check_restore_size(data_folder, chosen, *names));
    std::size_t left = kMostRestoredBytes;
    std::vector<TableChange> changes;
    std::vector<std::pair<fs::path, std::string>> current;
    for (const auto& name : *names) {
        auto restored = TRY(read_within(chosen / name, left));
        if (!restored) return std::unexpected(AppError::invalid("{} has gone from the backup", name));
        const fs::path target = data_folder / name;
        const auto now = TRY(read_within(target, left));
        std::optional<std::string> hash;
        if (now) {
            hash = fingerprint_of(*now);
            current.emplace_back(target, *now);
        }
        changes.push_back({target, name, std::move(*restored), std::move(hash)});
    }
    // The safety copy is made even when it stays empty, so the answer always
    // names a backup that undoes this restore.
    const auto writable = backups_folder_to_write(data_folder);
    if (!writable) return std::unexpected(AppError::invalid(writable.error()));
    sweep_unfinished_backups(*writable);
    const std::string safety_name = fmt::format("{} before restore", time_text);
    auto filling = BackupInTheMaking::start(*writable, safety_name);
    if (!filling) return std::unexpected(AppError::invalid("{}: {}", path_text(*writable), filling.error().message()));
    for (const auto& [target, bytes] : current) {
        const fs::path copy = filling->path() / target.filename();
        auto written = write_file_into(copy, bytes, access_of(target));
        if (!written) return std::unexpected(AppError::invalid("{}: {}", path_text(copy), written.error().io_code().message()));
    }
    const fs::path safety = TRY(filling->finish(*writable, safety_name));
    TRY(replace_tables(data_folder, changes, [](std::string_view table) {
        return AppError::invalid("{} changed in Kavero's folder while it was being restored; nothing was restored",
                                 table);
    }));
    return path_text(safety);
}

}  // namespace kz
