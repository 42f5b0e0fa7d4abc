// export_backup: the data folder's config.yaml, Plugins and, on request,
// Statements written into one backup ZIP, with the saved passwords encrypted
// under a passphrase when one is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "config/store.h"
#include "credentials/credential_store.h"
#include "records/record.h"

namespace kz {

inline constexpr std::size_t kMinPassphraseChars = 8;

struct BackupExportResult {
    std::string path;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t passwords = 0;
    std::vector<std::string> not_included;
};

template <>
struct RecordTraits<BackupExportResult> {
    static constexpr std::string_view name = "BackupExportResult";
    static constexpr auto fields = std::make_tuple(
        field("path", &BackupExportResult::path), field("files", &BackupExportResult::files),
        field("bytes", &BackupExportResult::bytes), field("passwords", &BackupExportResult::passwords),
        field("notIncluded", &BackupExportResult::not_included));
};

std::string write_backup_export_result_json(const BackupExportResult& result);

// Files of Plugins and Statements that never go into a backup: temporary and
// .bak files and the database's own backups.
bool left_out_of_backup(std::string_view relative);

// The data folder: the folder of the config.yaml in use.
std::filesystem::path data_folder_of(const std::filesystem::path& config_path);

Result<BackupExportResult> write_backup_zip(Store& store, Credentials& credentials, const std::string& dest,
                                            bool include_statements, const std::optional<std::string>& passphrase);

}  // namespace kz
