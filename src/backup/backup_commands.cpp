#include "backup/backup_commands.h"

#include <chrono>

#include "app/setup.h"
#include "backup/backup_export.h"
#include "backup/backup_import.h"
#include "backup/folder_info.h"
#include "backup/manifest.h"
#include "backup/year_archive.h"
#include "commands/app_context.h"

namespace kz {

// How long an import waits for running jobs (statement runs, fetches) to end
// before it refuses: it replaces the database they may be writing.
inline constexpr std::chrono::seconds kImportWaitForJobs{30};

Result<std::string> export_backup_command(AppContext& app, const std::string& dest, bool include_statements,
                                          const std::optional<std::string>& passphrase) {
    return write_backup_export_result_json(
        TRY(write_backup_zip(app.store, app.credentials, dest, include_statements, passphrase)));
}

Result<std::string> inspect_backup_command(const std::string& path) {
    return write_manifest_json(TRY(backup_manifest_of(path)));
}

Result<std::string> import_backup_command(AppContext& app, const std::string& path,
                                          const std::optional<std::string>& passphrase) {
    // The move replaces the database and the files that running jobs
    // (statement runs, fetches) may be writing, and that the window's
    // commands read: it waits for them all to leave the folder.
    const auto alone = [&app](const std::function<Result<void>()>& move) -> Result<void> {
        const auto closed = app.folder_gate->close(kImportWaitForJobs);
        if (!closed) {
            return std::unexpected(AppError::invalid(
                "A background job is still working with the statements; import the backup once it has finished."));
        }
        // The rule preview's rows keep their database open between calls.
        app.preview_rows->drop();
        return move();
    };
    return write_backup_import_result_json(
        TRY(restore_backup_zip(app.store, app.credentials, path, passphrase, alone)));
}

Result<std::string> app_folder_info_command(AppContext& app) {
    std::optional<std::filesystem::path> documents;
    if (auto folders = standard_folders(process_environment())) documents = folders->documents;
    return write_app_folder_info_json(TRY(describe_app_folder(documents, app.store)));
}

Result<std::string> archive_statement_year_command(AppContext& app, const std::string& year) {
    return std::to_string(TRY(archive_year_statements(app.store, year)));
}

}  // namespace kz
