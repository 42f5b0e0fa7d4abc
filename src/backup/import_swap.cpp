#include "backup/import_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "app/atomic_file.h"
#include "app/path_error.h"
#include "app/private_folders.h"
#include "app/regular_file.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxJournalBytes = 64 * 1024;
constexpr std::string_view kUndoneSuffix = "-undone";

Result<void> rename_item(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(io_error_at(from.string(), {errno, std::generic_category()}));
    return {};
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<FileIdentity> recorded(const std::vector<SwapItem>& items, const std::string& name) {
    for (const SwapItem& item : items) {
        if (item.name == name) return FileIdentity{item.device, item.inode};
    }
    return std::nullopt;
}

// Whether `path` is, not following a link, the item recorded under `name`.
bool is_recorded_item(const std::vector<SwapItem>& items, const std::string& name, const fs::path& path) {
    const auto expected = recorded(items, name);
    return expected && identity_here(path) == expected;
}

// Where the file system tells birth times: whether `item` was made no
// earlier than `folder`, as every copy staged inside the staging folder
// was; none where it does not tell.
std::optional<bool> born_since(const fs::path& item, const fs::path& folder) {
    struct statx item_times {}, folder_times {};
    if (::statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &item_times) != 0 ||
        ::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &folder_times) != 0 ||
        !(item_times.stx_mask & folder_times.stx_mask & STATX_BTIME)) {
        return std::nullopt;
    }
    const auto& a = item_times.stx_btime;
    const auto& b = folder_times.stx_btime;
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Whether the item of `name` in the data folder is the copy the swap placed
// from the staging folder: the recorded item, and the staging folder still
// there without it, older than it. A journal naming another item (the live
// Statements folder, say, beside an empty staging folder) must never take
// the user's own out of the data folder.
bool is_placed_copy(const fs::path& data_folder, const fs::path& staging, const ImportJournal& journal,
                    const std::string& name) {
    return contains(journal.placed, name) && is_recorded_item(journal.placed_items, name, data_folder / name) &&
           is_real_folder(staging) && !exists_here(staging / name) &&
           born_since(data_folder / name, staging).value_or(true);
}

bool is_restorable(const std::string& name) {
    return name == "config.yaml" || name == "Plugins" || name == "Statements";
}

// The names the import gives: a staging folder ".restore-…" and a safety
// folder named by the time, "20260101_000000" or "20260101_000000_2".
bool is_staging_name(const std::string& name) {
    return name.size() > kStagingPrefix.size() && name.starts_with(kStagingPrefix) &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool is_safety_name(const std::string& name) {
    return name.size() >= 15 && name.size() <= 32 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_'; });
}

// A journal read back from disk names only folders of the import's own forms
// inside .backups and the three top-level items, each with its identity, so
// a damaged or planted one cannot move anything else.
bool is_sound(const ImportJournal& journal) {
    const auto with_identity = [](const std::vector<std::string>& names, const std::vector<SwapItem>& items) {
        return std::all_of(names.begin(), names.end(),
                           [&](const std::string& name) { return is_restorable(name) && recorded(items, name); });
    };
    return is_staging_name(journal.staging) && is_safety_name(journal.safety) &&
           with_identity(journal.moved, journal.moved_items) && with_identity(journal.placed, journal.placed_items);
}

// Until the removal is on the disk, a power cut brings the journal back and
// the next start undoes the swap.
Result<void> remove_journal(const fs::path& data_folder) {
    ::unlink(import_journal_path(data_folder).c_str());
    return sync_folder(data_folder / ".backups");
}

// Stagings of imports that no longer run (the caller holds the lock), each
// only when it is a real folder directly in .backups.
void remove_dead_stagings(const fs::path& backups) {
    std::error_code ec;
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!is_staging_name(name) || !is_real_folder(it->path())) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// A new folder of .backups for what the undo takes out of the data folder.
Result<fs::path> make_undone_folder(const fs::path& backups, const std::string& safety) {
    for (int counter = 1; counter < 1000; ++counter) {
        const fs::path candidate =
            backups / (counter == 1 ? fmt::format("{}{}", safety, kUndoneSuffix)
                                    : fmt::format("{}{}_{}", safety, kUndoneSuffix, counter));
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        if (errno != EEXIST) return std::unexpected(io_error_at(candidate.string(), {errno, std::generic_category()}));
    }
    return std::unexpected(io_error_at(backups.string(), std::make_error_code(std::errc::file_exists)));
}

// Where the journal's folders stand: a staging or safety name that is there
// but not a real folder (a link, above all) stops the undo before any move.
Result<void> check_folders(const fs::path& backups, const ImportJournal& journal) {
    for (const std::string& name : {journal.staging, journal.safety}) {
        if (exists_here(backups / name) && !is_real_folder(backups / name)) {
            return std::unexpected(
                AppError::invalid("{} is not a folder of this program's; nothing was moved", (backups / name).string()));
        }
    }
    return {};
}

// The process id in a staging folder's name, ".restore-{pid}-XXXXXX".
std::optional<pid_t> staging_pid(std::string_view name) {
    if (!name.starts_with(kStagingPrefix)) return std::nullopt;
    const std::string_view rest = name.substr(kStagingPrefix.size());
    pid_t pid = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (parsed.ec != std::errc() || parsed.ptr == rest.data() + rest.size() || *parsed.ptr != '-') return std::nullopt;
    return pid;
}

// The process id the journal in the open .backups names; 0 when there is
// none or it does not read.
pid_t journal_pid(int backups) {
    const auto file = open_own_file(backups, std::string(kImportJournalName), kMaxJournalBytes);
    if (!file) return 0;
    const auto text = read_open_regular_file(file->get(), kMaxJournalBytes);
    if (!text) return 0;
    const auto journal = yaml::read_file_text<ImportJournal>(*text);
    return journal ? static_cast<pid_t>(journal->pid) : 0;
}

// Where .backups has no locks, an import of another process is told by what
// it leaves while it runs: its staging folder, named with its pid, and its
// journal, which holds the pid. A pid may be another process's after a
// restart: then the import is taken to run. 0: none is seen.
pid_t import_of_running_process(const fs::path& backups, int backups_fd) {
    const auto runs = [](pid_t pid) { return pid != ::getpid() && process_runs(pid); };
    std::error_code ec;
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = staging_pid(it->path().filename().native());
        if (pid && runs(*pid)) return *pid;
    }
    const pid_t pid = journal_pid(backups_fd);
    return runs(pid) ? pid : 0;
}

// What the start tells of an undo: each move it made, by name.
std::string undone_text(const fs::path& data_folder, const std::vector<std::string>& moves) {
    if (moves.empty()) {
        return fmt::format("an interrupted backup import was undone; {} is as it was", data_folder.string());
    }
    std::string text = "an interrupted backup import was undone: ";
    for (std::size_t i = 0; i < moves.size(); ++i) text += (i ? "; " : "") + moves[i];
    return text;
}

}  // namespace

fs::path import_journal_path(const fs::path& data_folder) {
    return data_folder / ".backups" / std::string(kImportJournalName);
}

Result<std::optional<ImportLock>> lock_imports(const fs::path& data_folder, bool create) {
    ImportLock lock;
    const fs::path backups = data_folder / ".backups";
    if (create && !exists_here(backups)) {
        std::error_code ec;
        create_private_directories(backups, ec);
        lock.created = !ec;
    }
    lock.folder = TRY(open_folder_below(data_folder, ".backups"));
    switch (try_lock(lock.folder.get())) {
        case LockTry::Taken: return lock;
        case LockTry::Held: return std::nullopt;
        case LockTry::Refused: break;
    }
    if (import_of_running_process(backups, lock.folder.get()) != 0) return std::nullopt;
    return lock;
}

pid_t import_told_by_pid(const fs::path& data_folder) {
    const auto backups = open_folder_below(data_folder, ".backups");
    if (!backups || try_lock(backups->get()) != LockTry::Refused) return 0;
    return import_of_running_process(data_folder / ".backups", backups->get());
}

void record_identities(const fs::path& data_folder, ImportJournal& journal) {
    const fs::path backups = data_folder / ".backups";
    const auto items = [](const std::vector<std::string>& names, const fs::path& folder) {
        std::vector<SwapItem> out;
        for (const std::string& name : names) {
            if (const auto id = identity_here(folder / name)) out.push_back({name, id->device, id->inode});
        }
        return out;
    };
    journal.moved_items = items(journal.moved, data_folder);
    journal.placed_items = items(journal.placed, backups / journal.staging);
}

Result<void> swap_into_place(const fs::path& data_folder, const ImportJournal& journal) {
    TRY(write_file_atomically(import_journal_path(data_folder), yaml::write_document(journal)));
    const fs::path backups = data_folder / ".backups";
    if (::mkdir((backups / journal.safety).c_str(), 0700) != 0) {
        const AppError error = io_error_at((backups / journal.safety).string(), {errno, std::generic_category()});
        (void)remove_journal(data_folder);
        return std::unexpected(error);
    }
    const auto undo_after = [&](const AppError& error) -> Result<void> {
        (void)undo_import_swap(data_folder, journal);
        return std::unexpected(error);
    };
    for (const std::string& name : journal.moved) {
        if (auto moved = rename_item(data_folder / name, backups / journal.safety / name); !moved) {
            return undo_after(moved.error());
        }
    }
    for (const std::string& name : journal.placed) {
        if (auto placed = rename_item(backups / journal.staging / name, data_folder / name); !placed) {
            return undo_after(placed.error());
        }
    }
    // The originals' new names, the safety folder's own and the copies' are
    // on the disk before the import answers: a power cut after it leaves the
    // data folder as imported, and the user's own in the safety folder.
    for (const fs::path& folder : {backups / journal.safety, backups, data_folder}) {
        if (auto synced = sync_folder(folder); !synced) return undo_after(synced.error());
    }
    return {};
}

Result<void> finish_import_swap(const fs::path& data_folder) { return remove_journal(data_folder); }

Result<std::vector<std::string>> undo_import_swap(const fs::path& data_folder, const ImportJournal& journal) {
    const fs::path backups = data_folder / ".backups";
    TRY(check_folders(backups, journal));
    const fs::path staging = backups / journal.staging;
    const fs::path safety = backups / journal.safety;
    std::optional<AppError> failed;
    std::optional<fs::path> undone;
    std::vector<std::string> moves;
    const auto move = [&](const fs::path& from, const fs::path& to) {
        auto done = rename_item(from, to);
        if (!done && !failed) failed = done.error();
        if (done) moves.push_back(fmt::format("{} was moved to {}", from.string(), to.string()));
    };
    for (const std::string& name : {std::string("Statements"), std::string("Plugins"), std::string("config.yaml")}) {
        const bool was_moved = contains(journal.moved, name);
        const bool original_away = was_moved && is_recorded_item(journal.moved_items, name, safety / name);
        // A staged copy goes out only where its original can come back, or
        // where there was none.
        if (is_placed_copy(data_folder, staging, journal, name) && (!was_moved || original_away)) {
            if (!undone) {
                auto made = make_undone_folder(backups, journal.safety);
                if (!made) {
                    if (!failed) failed = made.error();
                    continue;
                }
                undone = *made;
            }
            move(data_folder / name, *undone / name);
        }
        if (original_away) {
            if (!exists_here(data_folder / name)) {
                move(safety / name, data_folder / name);
            } else {
                moves.push_back(fmt::format("{} was kept there, as {} holds another item", (safety / name).string(),
                                            (data_folder / name).string()));
            }
        }
    }
    if (auto synced = sync_folder(data_folder); !synced && !failed) failed = synced.error();
    if (failed) return std::unexpected(*failed);  // the journal stays for the next start
    TRY(remove_journal(data_folder));
    std::error_code ignored;
    if (is_real_folder(staging)) fs::remove_all(staging, ignored);
    ::rmdir(safety.c_str());  // only when empty: the swap made it and it held nothing else
    return moves;
}

Result<void> recover_under_lock(const fs::path& data_folder, const ImportLock& lock,
                                const std::function<void(const std::string&)>& report) {
    const fs::path backups = data_folder / ".backups";
    const fs::path journal_path = import_journal_path(data_folder);
    auto file = open_own_file(lock.folder.get(), std::string(kImportJournalName), kMaxJournalBytes);
    if (file || file.error().io_code() != std::errc::no_such_file_or_directory) {
        const auto text = file ? read_open_regular_file(file->get(), kMaxJournalBytes)
                               : Result<std::string>(std::unexpected(file.error()));
        const auto journal =
            text ? yaml::read_file_text<ImportJournal>(*text) : Result<ImportJournal>(std::unexpected(text.error()));
        if (!journal || !is_sound(*journal)) {
            return std::unexpected(AppError::invalid(
                "{} cannot be read; the interrupted backup import was left as it is", journal_path.string()));
        }
        const auto undone = undo_import_swap(data_folder, *journal);
        if (!undone) {
            return std::unexpected(
                AppError::invalid("could not undo the interrupted backup import: {}", undone.error().text()));
        }
        report(undone_text(data_folder, *undone));
    }
    remove_dead_stagings(backups);
    return {};
}

void recover_interrupted_import(const fs::path& data_folder,
                                const std::function<void(const std::string&)>& report) {
    const fs::path backups = data_folder / ".backups";
    if (!exists_here(backups)) return;
    auto lock = lock_imports(data_folder, false);
    if (!lock) {
        report(fmt::format("{} is not a folder of this program's; it was left as it is", backups.string()));
        return;
    }
    if (!*lock) {
        // An import runs: its swap and staging are its own. Where only a
        // pid tells so, the user hears what was left, should it be a
        // stranger's pid.
        if (const pid_t pid = import_told_by_pid(data_folder); pid != 0) {
            report(fmt::format("{} cannot be locked on its file system, and the backup import of process {} may "
                               "still run there: what it changed was left as it is",
                               backups.string(), pid));
        }
        return;
    }
    if (auto recovered = recover_under_lock(data_folder, **lock, report); !recovered) {
        report(recovered.error().text());
    }
}

}  // namespace kz
