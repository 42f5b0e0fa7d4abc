#include "backup/backup_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "app/atomic_file.h"
#include "app/own_files.h"
#include "app/path_error.h"
#include "app/private_folders.h"
#include "backup/backup_export.h"
#include "backup/folder_paths.h"
#include "backup/import_swap.h"
#include "backup/manifest.h"
#include "backup/passwords.h"
#include "backup/statement_names.h"
#include "backup/utf8_text.h"
#include "config/settings_commands.h"
#include "records/json_record.h"
#include "store/database.h"
#include "store/local_time.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

AppError last_error_at(const fs::path& path) { return io_error_at(path.string(), {errno, std::generic_category()}); }

// The restorable top-level names; config.yaml is one file, the folders hold files.
bool is_restorable(const std::vector<std::string>& parts, bool with_statements) {
    if (parts.empty()) return false;
    if (parts[0] == "config.yaml") return parts.size() == 1;
    if (parts[0] == "Plugins" || (with_statements && parts[0] == "Statements")) return parts.size() > 1;
    return false;
}

std::vector<std::string> restorable_names(bool with_statements) {
    if (with_statements) return {"config.yaml", "Plugins", "Statements"};
    return {"config.yaml", "Plugins"};
}

Result<void> make_folders(const fs::path& folder) {
    std::error_code ec;
    create_private_directories(folder, ec);
    if (ec) return std::unexpected(io_error_at(folder.string(), ec));
    return {};
}

// A name ending in a separator stands for a folder, which an import never makes.
bool is_folder_entry(const ZipEntry& entry) { return entry.name.ends_with('/') || entry.name.ends_with('\\'); }

std::vector<Restorable> restorable_entries(const ZipReader& zip, bool with_statements) {
    std::vector<Restorable> out;
    for (const ZipEntry& entry : zip.entries()) {
        if (is_folder_entry(entry)) continue;
        auto safe = safe_entry_path(entry.name);
        if (!safe || !is_restorable(path_components(*safe), with_statements)) continue;
        out.push_back({&entry, std::move(*safe)});
    }
    return out;
}

// The statement files whose names the reader could only take as code page
// 437, taken out of `entries`: they are named once the store is staged.
std::vector<Restorable> take_legacy_statements(std::vector<Restorable>& entries) {
    std::vector<Restorable> legacy;
    std::erase_if(entries, [&](const Restorable& r) {
        const bool is_legacy = r.entry->name_in_code_page_437 && r.path.starts_with("Statements/");
        if (is_legacy) legacy.push_back(r);
        return is_legacy;
    });
    return legacy;
}

// Where the staged store is: the staged configuration read as it will be
// read in the data folder, its store's path moved to the staging folder.
// None when that lies outside (".." counted), where the backup put nothing.
fs::path staged_database(const fs::path& staging, const fs::path& data_folder) {
    auto staged = load_store(staging / "config.yaml");
    if (!staged) return {};
    staged->config_path = data_folder / "config.yaml";
    carry_over_stored_paths(*staged);
    std::string database = effective_settings(*staged).database_path;
    rebase_path(path_text(data_folder), staging, database);
    const fs::path staged_path = fs::path(database).lexically_normal();
    if (!path_lies_within(path_text(staged_path), path_text(staging))) return {};
    return staged_path;
}

// Entries whose names come to the same path would be written one over the
// other, the later one unseen by the checks made on the first: a backup
// holds each name once, "Plugins/../config.yaml" being "config.yaml".
Result<void> refuse_repeated_names(const ZipReader& zip) {
    std::set<std::string> seen;
    for (const ZipEntry& entry : zip.entries()) {
        if (is_folder_entry(entry)) continue;
        const std::string name = safe_entry_path(entry.name).value_or(entry.name);
        if (!seen.insert(name).second) {
            return std::unexpected(AppError::invalid("the backup holds more than one entry named '{}'", name));
        }
    }
    return {};
}

// Every entry that becomes config.yaml is read whole later: none may claim
// more than a configuration holds.
Result<void> check_config_size(const std::vector<Restorable>& entries) {
    for (const Restorable& r : entries) {
        if (r.path == "config.yaml" && r.entry->uncompressed_size > kConfigEntryCap) {
            return std::unexpected(AppError::io_message(
                fmt::format("entry '{}' is larger than {} bytes", r.entry->name, kConfigEntryCap)));
        }
    }
    return {};
}

// No entry may unpack to more than its header gives, so the headers' sizes
// bound what the import writes: it must fit in the free space.
Result<void> check_room(const std::vector<Restorable>& entries, const fs::path& folder) {
    std::uint64_t needed = 0;
    for (const Restorable& r : entries) needed += r.entry->uncompressed_size;
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::unexpected(last_error_at(folder));
    const std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    if (needed > free) {
        return std::unexpected(AppError::invalid(
            "The backup unpacks to {} bytes, but only {} bytes are free in {}; nothing was changed.", needed, free,
            path_text(folder)));
    }
    return {};
}

// Into a staging folder the import made itself: no link can be in the way,
// and O_NOFOLLOW keeps it so. The entry is inflated a piece at a time, so
// its size costs disk, not memory.
Result<void> write_staged(const fs::path& target, const ZipReader& zip, const ZipEntry& entry) {
    auto stream = zip.stream(entry);
    if (!stream) return std::unexpected(zip_entry_error(stream.error()));
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(last_error_at(target));
    std::string piece(std::size_t(1) << 20, '\0');
    Result<void> written;
    while (written) {
        const auto got = stream->read(piece.data(), piece.size());
        if (!got) {
            written = std::unexpected(zip_entry_error(got.error()));
            break;
        }
        if (*got == 0) break;
        written = naming_path(write_all(fd, std::string_view(piece.data(), *got)), target.string());
    }
    // Flushed before anything moves: the swap's renames make the staged
    // names durable, which must never show bytes still in memory.
    if (written) written = naming_path(flush_file(fd), target.string());
    if (::close(fd) != 0 && written) written = std::unexpected(last_error_at(target));
    return written;
}

// Each staged folder's names on the disk, so that the folders the swap
// renames into place hold what was staged in them after a power cut.
Result<void> sync_folders(const std::set<fs::path>& folders) {
    for (const fs::path& folder : folders) TRY(sync_folder(folder));
    return {};
}

// A staging folder that removes itself unless it was emptied into place.
struct Staging {
    fs::path path;
    ~Staging() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// Named with this process's id for the reader; whether its import still
// runs is told by the import lock, held while the staging folder exists.
Result<Staging> make_staging(const fs::path& backups) {
    std::string pattern = (backups / fmt::format("{}{}-XXXXXX", kStagingPrefix, ::getpid())).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(last_error_at(pattern));
    return Staging{fs::path(pattern)};
}

// Every restorable entry inflated (its checksum and sizes checked by the
// reader) and written under the staging folder.
Result<std::uint64_t> extract_into(const ZipReader& zip, const std::vector<Restorable>& entries,
                                   const fs::path& staging) {
    std::set<fs::path> folders{staging};
    for (const Restorable& r : entries) {
        const fs::path target = staging / r.path;
        TRY(make_folders(target.parent_path()));
        TRY(write_staged(target, zip, *r.entry));
        for (fs::path folder = target.parent_path(); folder != staging; folder = folder.parent_path()) {
            folders.insert(folder);
        }
    }
    TRY(sync_folders(folders));
    return entries.size();
}

// Named by the second of the import; an import in the same second gets
// "_2", "_3", ... so an earlier safety copy is never touched. The swap
// creates it, once its journal names it.
fs::path free_safety_folder(const fs::path& backups) {
    const std::string stamp = local_time_text("%Y%m%d_%H%M%S");
    for (int counter = 1;; ++counter) {
        const fs::path candidate = backups / (counter == 1 ? stamp : fmt::format("{}_{}", stamp, counter));
        if (!exists_here(candidate)) return candidate;
    }
}

// One import at a time per data folder: a second one changes nothing.
Result<ImportLock> take_import_lock(const fs::path& data_folder) {
    auto lock = lock_imports(data_folder, true);
    if (!lock) {
        return std::unexpected(AppError::invalid("{}: {}; nothing was changed.", path_text(data_folder / ".backups"),
                                                 lock.error().text()));
    }
    if (!*lock) {
        return std::unexpected(AppError::invalid(
            "Another backup import into this data folder is under way; nothing was changed. Try again once it is done."));
    }
    return std::move(**lock);
}

// Removes the folder when the object goes, if the folder is empty then.
struct LeaveNoNewFolder {
    fs::path folder;
    ~LeaveNoNewFolder() {
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
};

Result<PasswordList> unlock_passwords(const ZipReader& zip, const std::optional<std::string>& passphrase) {
    const auto bytes = TRY(read_archive_entry(zip, "passwords.yaml", kPasswordsEntryCap));
    if (!bytes || !passphrase || passphrase->empty()) return PasswordList{};
    const auto text = TRY(utf8_text(*bytes));
    const auto encrypted = TRY(read_encrypted_passwords_yaml_root(text));
    return decrypt_passwords(encrypted, *passphrase);
}

// The staged config.yaml read, its folders moved to this data folder, saved
// and read back, all before anything in the data folder moves: a
// configuration that does not read refuses the import.
Result<void> rebase_staged_config(const fs::path& staged, const std::string& source_folder,
                                  const fs::path& data_folder) {
    auto restored = TRY(load_store(staged));
    for (auto& account : restored.config.accounts) rebase_path(source_folder, data_folder, account.save_path);
    rebase_path(source_folder, data_folder, restored.config.settings.plugins_dir);
    rebase_path(source_folder, data_folder, restored.config.settings.database_path);
    TRY(save_config_as(restored, staged));
    TRY(load_store(staged));
    return {};
}

// The moves of one import: what the data folder holds of the restorable
// names, and what the staging folder holds of them.
ImportJournal plan_swap(const fs::path& data_folder, const fs::path& staging, const fs::path& safety,
                        bool with_statements) {
    ImportJournal journal{::getpid(), staging.filename().string(), safety.filename().string(), {}, {}, {}, {}};
    for (const std::string& name : restorable_names(with_statements)) {
        if (exists_here(data_folder / name)) journal.moved.push_back(name);
        if (exists_here(staging / name)) journal.placed.push_back(name);
    }
    record_identities(data_folder, journal);
    return journal;
}

// Once the files are in place the import has happened, whatever the
// keyring does: a failure there is told in the answer, not as the import's
// failure, and the passwords after it are not tried.
void store_passwords(Credentials& credentials, const PasswordList& list, BackupImportResult& result) {
    std::uint64_t saved = 0;
    for (const auto& entry : list.entries) {
        if (!entry.user.starts_with("imap:") && !entry.user.starts_with("statement:")) continue;
        if (auto stored = credentials.set_secret(entry.user, entry.secret); !stored) {
            result.passwords = saved;
            result.passwords_not_saved = stored.error().text();
            return;
        }
        ++saved;
    }
    result.passwords = list.entries.size();
}

}  // namespace

std::string write_backup_import_result_json(const BackupImportResult& result) { return json::to_json_text(result); }

std::optional<std::string> safe_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    for (std::string& part : path_components(name)) {
        if (part == "/" || part == ".") continue;
        if (parts.empty() && part.size() == 2 && part[1] == ':') continue;  // a drive prefix
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

Result<BackupImportResult> restore_backup_zip(Store& store, Credentials& credentials, const std::string& path,
                                              const std::optional<std::string>& passphrase,
                                              const AloneInDataFolder& alone) {
    BackupImportResult result;
    PasswordList passwords;
    // The folder of config.yaml never changes while the program runs.
    const fs::path data_folder = data_folder_of(store.lock()->config_path);
    {
        auto opened = TRY(read_backup_manifest(path));
        const auto& [archive, manifest] = opened;
        TRY(refuse_repeated_names(archive.zip));
        passwords = TRY(unlock_passwords(archive.zip, passphrase));
        if (!archive.zip.find("config.yaml")) return std::unexpected(AppError::invalid("the backup has no config.yaml"));
        auto entries = restorable_entries(archive.zip, manifest.includes_statements);
        TRY(check_config_size(entries));

        const fs::path backups = data_folder / ".backups";
        ImportLock lock = TRY(take_import_lock(data_folder));
        // Should the import be refused, a .backups it made goes again (only
        // if empty); declared before the staging folder, it goes after it.
        const LeaveNoNewFolder made_backups{lock.created ? backups : fs::path()};
        // An import killed since this process started left its swap: put
        // back first, so this one starts from the folder as it was.
        if (auto recovered = recover_under_lock(data_folder, lock, [](const std::string&) {}); !recovered) {
            return std::unexpected(AppError::invalid("{}; nothing was changed.", recovered.error().text()));
        }
        Staging staging = TRY(make_staging(backups));
        TRY(check_room(entries, backups));
        auto legacy = take_legacy_statements(entries);
        result.files = TRY(extract_into(archive.zip, entries, staging.path));
        if (!exists_here(staging.path / "config.yaml")) {
            return std::unexpected(AppError::invalid("the backup has no config.yaml"));
        }
        TRY(rebase_staged_config(staging.path / "config.yaml", manifest.source_folder, data_folder));
        std::set<std::string> taken;
        for (const Restorable& r : entries) taken.insert(r.path);
        legacy = TRY(named_from_store(archive.zip, std::move(legacy), staged_database(staging.path, data_folder),
                                      std::move(taken)));
        result.files += TRY(extract_into(archive.zip, legacy, staging.path));
        const bool with_statements = manifest.includes_statements;
        TRY(alone([&]() -> Result<void> {
            // Changes made meanwhile went into what the move takes away, and
            // so into the safety folder; none is made during it.
            auto locked = store.lock();
            const fs::path safety = free_safety_folder(backups);
            result.backup = path_text(safety);
            const ImportJournal journal = plan_swap(data_folder, staging.path, safety, with_statements);
            TRY(swap_into_place(data_folder, journal));
            // Read once more where it now stands; should that fail, the data
            // folder goes back to what it was.
            auto placed = load_store(data_folder / "config.yaml");
            if (!placed) {
                (void)undo_import_swap(data_folder, journal);
                return std::unexpected(placed.error());
            }
            if (auto finished = finish_import_swap(data_folder); !finished) {
                (void)undo_import_swap(data_folder, journal);
                return std::unexpected(finished.error());
            }
            carry_over_stored_paths(*placed);
            locked.data = std::move(*placed);
            return {};
        }));
    }
    store_passwords(credentials, passwords, result);
    return result;
}

}  // namespace kz
