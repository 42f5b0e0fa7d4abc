#include "backup/backup_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/atomic_file.h"
#include "app/list_files.h"
#include "app/path_error.h"
#include "app/regular_file.h"
#include "backup/database_snapshot.h"
#include "backup/folder_paths.h"
#include "backup/leftovers.h"
#include "backup/manifest.h"
#include "backup/passwords.h"
#include "config/settings_commands.h"
#include "config/store.h"
#include "records/json_record.h"
#include "store/database.h"
#include "zip/zip_writer.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string entry_name(std::string_view folder, const fs::path& relative) {
    std::string name = std::string(folder) + "/" + relative.string();
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Sizes are checked before a file is read: one that no entry can hold is
// refused without loading gigabytes first.
Result<std::string> read_entry_file(const fs::path& path, std::string_view name) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(error_at_path(AppError::io_errno(errno), path_text(path)));
    }
    if (static_cast<std::uint64_t>(info.st_size) >= kZipClassicLimit) {
        return std::unexpected(AppError::invalid("zip: {} holds {} bytes; an entry can hold at most {} bytes", name,
                                                 info.st_size, kZipClassicLimit - 1));
    }
    // Only the regular file that was measured: a FIFO or a link put there
    // since is refused, not waited on or followed.
    return naming_path(read_regular_file(path, kZipClassicLimit - 1), path_text(path));
}

// What the export writes into; a failure to write it names `dest`, the
// backup's path the user chose.
struct FolderExport {
    ZipWriter& writer;
    const ZipEntryOptions& options;
    BackupExportResult& result;
    fs::path database;  // the effective database file, normalised
    std::string_view dest;

    Result<void> put(std::string_view name, std::string_view bytes) {
        return naming_path(write_zip_entry(writer, options, name, bytes), dest);
    }
};

Result<void> add_folder(FolderExport& out, const fs::path& data_folder, std::string_view folder) {
    const fs::path root = data_folder / folder;
    for (const fs::path& relative : TRY(list_files_recursive(root))) {
        if (left_out_of_backup(relative.native())) continue;
        const fs::path file = (root / relative).lexically_normal();
        if (is_database_companion(file, out.database)) continue;
        const std::string name = entry_name(folder, relative);
        const std::string bytes = file == out.database ? TRY(database_snapshot(file)) : TRY(read_entry_file(file, name));
        out.result.files += 1;
        out.result.bytes += bytes.size();
        TRY(out.put(name, bytes));
    }
    return {};
}

std::vector<std::string> folders_not_included(const std::vector<EmailAccount>& accounts, const fs::path& statements) {
    std::vector<std::string> out;
    const std::string folder = path_text(statements);
    std::size_t position = 0;
    while (auto next = next_account_save_path(accounts, position, folder)) out.push_back(std::move(*next));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The stem of the temporary's name, in the destination's folder.
fs::path temporary_beside(const fs::path& dest) {
    return dest.parent_path() / ("." + dest.filename().string() + ".tmp");
}

// A folder at the destination would refuse the final rename only after the
// whole archive was written.
Result<void> refuse_folder(const fs::path& dest) {
    struct stat info {};
    if (::stat(dest.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::unexpected(AppError::io_errno(EISDIR));
    return {};
}

}  // namespace

std::string write_backup_export_result_json(const BackupExportResult& result) { return json::to_json_text(result); }

bool left_out_of_backup(std::string_view relative) {
    return relative.ends_with(".tmp") || relative.ends_with(".bak") || relative.starts_with(".db-backups");
}

fs::path data_folder_of(const fs::path& config_path) { return config_path.parent_path(); }

Result<BackupExportResult> write_backup_zip(Store& store, Credentials& credentials, const std::string& dest,
                                            bool include_statements, const std::optional<std::string>& passphrase) {
    const bool with_passwords = passphrase && !passphrase->empty();
    if (with_passwords && code_points(*passphrase) < kMinPassphraseChars) {
        return std::unexpected(AppError::invalid("Use a passphrase of at least {} characters.", kMinPassphraseChars));
    }
    // The store's lock is held only to copy: the rest may take minutes on a
    // slow disk, and every command of the window takes the lock.
    fs::path data_folder;
    fs::path database;
    {
        auto locked = store.lock();
        data_folder = data_folder_of(locked->config_path);
        database = fs::absolute(fs::path(effective_settings(locked.data).database_path)).lexically_normal();
    }
    BackupExportResult result;
    result.path = dest;
    const fs::path target(dest);
    TRY(naming_path(refuse_folder(target), dest));
    // The temporary goes again on every failure, and a link planted at its
    // name is never written through. Its failures name the destination, the
    // one path the user chose.
    auto created = PendingFile::create(temporary_beside(target));
    // The user chose the backup's path, not its temporary: the error names that.
    if (!created && created.error().io_code()) return std::unexpected(io_error_at(dest, created.error().io_code()));
    auto pending = TRY(naming_path(std::move(created), dest));
    const auto note = leave_export_note(data_folder, pending.path());

    // config.yaml and the accounts whose passwords go in, copied in one hold
    // of the lock: a change of the accounts between the two would send
    // passwords of accounts the backup does not hold.
    std::vector<EmailAccount> accounts;
    std::string config_text;
    {
        auto locked = store.lock();
        accounts = locked->config.accounts;
        // On a first start nothing may be there yet: the error says which
        // file is missing.
        const fs::path config = data_folder / "config.yaml";
        config_text = TRY(naming_path(read_own_file(config, kMaxConfigBytes), path_text(config)));
    }
    std::vector<std::pair<std::string, std::string>> secrets;
    struct WipeSecrets {
        std::vector<std::pair<std::string, std::string>>& list;
        ~WipeSecrets() {
            for (auto& [user, secret] : list) wipe(secret);
        }
    } wipe_secrets{secrets};
    if (with_passwords) secrets = TRY(credentials.collect_stored_passwords(accounts));

    const Manifest manifest{std::string(kBackupApp), kBackupFormatVersion,
                            rfc3339_local(std::chrono::system_clock::now()), path_text(data_folder),
                            include_statements, with_passwords};
    auto writer = ZipWriter::adopt(pending.release_descriptor());
    const auto options = ZipEntryOptions::at(std::chrono::system_clock::now());
    FolderExport out{writer, options, result, database, dest};
    TRY(out.put("manifest.yaml", write_manifest_yaml(manifest)));
    TRY(out.put("config.yaml", config_text));

    TRY(add_folder(out, data_folder, "Plugins"));
    if (include_statements) TRY(add_folder(out, data_folder, "Statements"));
    if (with_passwords) {
        const auto encrypted = TRY(encrypt_passwords(secrets, *passphrase));
        TRY(out.put("passwords.yaml", write_encrypted_passwords_yaml(encrypted)));
        result.passwords = secrets.size();
    }
    TRY(naming_path(writer.finish(), dest));
    TRY(naming_path(pending.commit(target), dest));
    remove_fixed_temporary(temporary_beside(target));
    if (include_statements) {
        result.not_included = folders_not_included(accounts, data_folder / "Statements");
    }
    return result;
}

}  // namespace kz
