#include "backup/import_swap.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "app/atomic_file.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

bool exists_here(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_running(std::int64_t pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

Result<void> rename_item(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(AppError::io_errno(errno));
    return {};
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A journal read back from disk names only folders inside .backups and the
// three top-level items, so a damaged or planted one cannot move anything
// else.
bool is_sound(const ImportJournal& journal) {
    const auto plain = [](const std::string& name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
               name.find('\0') == std::string::npos;
    };
    const auto restorable = [](const std::string& name) {
        return name == "config.yaml" || name == "Plugins" || name == "Statements";
    };
    return plain(journal.staging) && journal.staging.starts_with(kStagingPrefix) && plain(journal.safety) &&
           std::all_of(journal.moved.begin(), journal.moved.end(), restorable) &&
           std::all_of(journal.placed.begin(), journal.placed.end(), restorable);
}

void remove_journal(const fs::path& data_folder) {
    ::unlink(import_journal_path(data_folder).c_str());
    sync_folder(data_folder / ".backups");
}

// The pid in a staging folder's name ".restore-{pid}-XXXXXX"; 0 for names
// without one, left by older versions.
std::int64_t staging_owner(std::string_view name) {
    name.remove_prefix(kStagingPrefix.size());
    std::int64_t pid = 0;
    const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed.ec != std::errc() || parsed.ptr == name.data() + name.size() || *parsed.ptr != '-') return 0;
    return pid;
}

void remove_dead_stagings(const fs::path& backups) {
    std::error_code ec;
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(kStagingPrefix)) continue;
        const std::int64_t owner = staging_owner(name);
        if (owner == ::getpid() || is_running(owner)) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace

fs::path import_journal_path(const fs::path& data_folder) {
    return data_folder / ".backups" / std::string(kImportJournalName);
}

Result<void> swap_into_place(const fs::path& data_folder, const ImportJournal& journal) {
    TRY(write_file_atomically(import_journal_path(data_folder), yaml::write_document(journal)));
    const fs::path backups = data_folder / ".backups";
    if (::mkdir((backups / journal.safety).c_str(), 0700) != 0) {
        const AppError error = AppError::io_errno(errno);
        remove_journal(data_folder);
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
    sync_folder(data_folder);
    sync_folder(backups / journal.safety);
    return {};
}

void finish_import_swap(const fs::path& data_folder) { remove_journal(data_folder); }

Result<void> undo_import_swap(const fs::path& data_folder, const ImportJournal& journal) {
    const fs::path backups = data_folder / ".backups";
    const fs::path staging = backups / journal.staging;
    const fs::path safety = backups / journal.safety;
    std::optional<AppError> failed;
    const auto put_back = [&](const fs::path& from, const fs::path& to) {
        if (auto renamed = rename_item(from, to); !renamed && !failed) failed = renamed.error();
    };
    for (const std::string& name : {std::string("Statements"), std::string("Plugins"), std::string("config.yaml")}) {
        const bool was_moved = contains(journal.moved, name);
        // A staged copy is in the data folder once it left the staging
        // folder, which it does only after what it replaces moved away.
        const bool original_away = was_moved && exists_here(safety / name);
        if (contains(journal.placed, name) && !exists_here(staging / name) && exists_here(data_folder / name) &&
            (!was_moved || original_away)) {
            put_back(data_folder / name, staging / name);
        }
        if (original_away && !exists_here(data_folder / name)) put_back(safety / name, data_folder / name);
    }
    sync_folder(data_folder);
    if (failed) return std::unexpected(*failed);  // the journal stays for the next start
    remove_journal(data_folder);
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    ::rmdir(safety.c_str());  // only when empty: the swap made it and it held nothing else
    return {};
}

void recover_interrupted_import(const fs::path& data_folder,
                                const std::function<void(const std::string&)>& report) {
    const fs::path backups = data_folder / ".backups";
    const fs::path journal_path = import_journal_path(data_folder);
    if (exists_here(journal_path)) {
        const auto text = read_file(journal_path);
        const auto journal = text ? yaml::read_file_text<ImportJournal>(*text) : Result<ImportJournal>(std::unexpected(text.error()));
        if (!journal || !is_sound(*journal)) {
            report(fmt::format("{} cannot be read; the interrupted backup import was left as it is",
                               journal_path.string()));
            return;
        }
        if (journal->pid == ::getpid() || is_running(journal->pid)) return;
        if (auto undone = undo_import_swap(data_folder, *journal); !undone) {
            report(fmt::format("could not undo the interrupted backup import: {}", undone.error().text()));
            return;
        }
        report(fmt::format("an interrupted backup import was undone; {} is as it was", data_folder.string()));
    }
    remove_dead_stagings(backups);
}

}  // namespace kz
