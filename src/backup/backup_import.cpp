#include "backup/backup_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/atomic_file.h"
#include "backup/backup_export.h"
#include "backup/folder_paths.h"
#include "backup/manifest.h"
#include "backup/passwords.h"
#include "backup/utf8_text.h"
#include "records/json_record.h"
#include "store/database.h"
#include "store/local_time.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

AppError last_error() { return AppError::io_errno(errno); }

bool exists_here(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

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
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(AppError::io(ec));
    return {};
}

// Into a staging folder the import made itself: no link can be in the way,
// and O_NOFOLLOW keeps it so.
Result<void> write_staged(const fs::path& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(last_error());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return std::unexpected(last_error());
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

Result<Staging> make_staging(const fs::path& backups) {
    TRY(make_folders(backups));
    std::string pattern = (backups / ".restore-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(last_error());
    return Staging{fs::path(pattern)};
}

// Every restorable entry read whole (its checksum and sizes checked by the
// reader) and written under the staging folder.
Result<std::uint64_t> extract_into(const ZipReader& zip, bool with_statements, const fs::path& staging) {
    std::uint64_t files = 0;
    for (const ZipEntry& entry : zip.entries()) {
        if (entry.name.ends_with('/') || entry.name.ends_with('\\')) continue;
        const auto safe = safe_entry_path(entry.name);
        if (!safe || !is_restorable(path_components(*safe), with_statements)) continue;
        auto bytes = zip.read(entry);
        if (!bytes) return std::unexpected(zip_entry_error(bytes.error()));
        const fs::path target = staging / *safe;
        TRY(make_folders(target.parent_path()));
        TRY(write_staged(target, *bytes));
        ++files;
    }
    return files;
}

// Named by the second it is made; an import in the same second gets "_2",
// "_3", ... so an earlier safety copy is never touched.
Result<fs::path> make_safety_folder(const fs::path& backups) {
    const std::string stamp = local_time_text("%Y%m%d_%H%M%S");
    for (int counter = 1;; ++counter) {
        const fs::path candidate = backups / (counter == 1 ? stamp : fmt::format("{}_{}", stamp, counter));
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        if (errno != EEXIST) return std::unexpected(last_error());
    }
}

Result<void> rename_item(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

// What the data folder held goes to the safety folder, then the staged
// copies take its place. A failed move puts back what had moved, so the data
// folder is never left half replaced.
Result<void> swap_in(const fs::path& data_folder, const fs::path& staging, const fs::path& safety, bool with_statements) {
    std::vector<std::string> moved;
    auto undo = [&] {
        for (const auto& name : moved) (void)::rename((safety / name).c_str(), (data_folder / name).c_str());
    };
    for (const std::string& name : restorable_names(with_statements)) {
        if (!exists_here(data_folder / name)) continue;
        if (auto renamed = rename_item(data_folder / name, safety / name); !renamed) {
            undo();
            return renamed;
        }
        moved.push_back(name);
    }
    std::vector<std::string> placed;
    for (const std::string& name : restorable_names(with_statements)) {
        if (!exists_here(staging / name)) continue;
        if (auto renamed = rename_item(staging / name, data_folder / name); !renamed) {
            for (const auto& done : placed) (void)::rename((data_folder / done).c_str(), (staging / done).c_str());
            undo();
            return renamed;
        }
        placed.push_back(name);
    }
    sync_folder(data_folder);
    return {};
}

Result<PasswordList> unlock_passwords(const ZipReader& zip, const std::optional<std::string>& passphrase) {
    const auto bytes = TRY(read_archive_entry(zip, "passwords.yaml"));
    if (!bytes || !passphrase || passphrase->empty()) return PasswordList{};
    const auto text = TRY(utf8_text(*bytes));
    const auto encrypted = TRY(read_encrypted_passwords_yaml_root(text));
    return decrypt_passwords(encrypted, *passphrase);
}

Result<StoreData> rebased_config(const fs::path& config_path, const std::string& source_folder,
                                 const fs::path& data_folder) {
    auto restored = TRY(load_store(config_path));
    for (auto& account : restored.config.accounts) rebase_path(source_folder, data_folder, account.save_path);
    rebase_path(source_folder, data_folder, restored.config.settings.plugins_dir);
    rebase_path(source_folder, data_folder, restored.config.settings.database_path);
    TRY(save_config_as(restored, config_path));
    return load_store(config_path);
}

Result<void> store_passwords(Credentials& credentials, const PasswordList& list) {
    for (const auto& entry : list.entries) {
        if (!entry.user.starts_with("imap:") && !entry.user.starts_with("statement:")) continue;
        TRY(credentials.set_secret(entry.user, entry.secret));
    }
    return {};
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
                                              const std::optional<std::string>& passphrase) {
    BackupImportResult result;
    PasswordList passwords;
    {
        auto locked = store.lock();
        const fs::path data_folder = data_folder_of(locked->config_path);
        auto opened = TRY(read_backup_manifest(path));
        const auto& [archive, manifest] = opened;
        passwords = TRY(unlock_passwords(archive.zip, passphrase));
        if (!archive.zip.find("config.yaml")) return std::unexpected(AppError::invalid("the backup has no config.yaml"));

        const fs::path backups = data_folder / ".backups";
        Staging staging = TRY(make_staging(backups));
        result.files = TRY(extract_into(archive.zip, manifest.includes_statements, staging.path));
        if (!exists_here(staging.path / "config.yaml")) {
            return std::unexpected(AppError::invalid("the backup has no config.yaml"));
        }
        // One flush of the file system for all staged files, before anything
        // they replace moves.
        if (const int fd = ::open(staging.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
        const fs::path safety = TRY(make_safety_folder(backups));
        result.backup = path_text(safety);
        TRY(swap_in(data_folder, staging.path, safety, manifest.includes_statements));

        const fs::path config_path = data_folder / "config.yaml";
        locked.data = TRY(rebased_config(config_path, manifest.source_folder, data_folder));
    }
    result.passwords = passwords.entries.size();
    TRY(store_passwords(credentials, passwords));
    return result;
}

}  // namespace kz
