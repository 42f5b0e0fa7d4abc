// import_backup: a backup ZIP restored into the data folder. Everything is
// checked and extracted into a staging folder first, its config.yaml read,
// moved to this data folder and read back; only then is what it replaces
// moved into a safety folder in .backups and the staged copies renamed into
// place (import_swap.h), so a damaged backup, a configuration that does not
// read or a wrong passphrase changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/error.h"
#include "config/store.h"
#include "credentials/credential_store.h"
#include "records/record.h"

namespace kz {

struct BackupImportResult {
    std::uint64_t files = 0;
    std::uint64_t passwords = 0;
    std::string backup;
    // Why the backup's passwords were not all saved in the keyring, once
    // its files were in place; empty when they were.
    std::string passwords_not_saved;
};

template <>
struct RecordTraits<BackupImportResult> {
    static constexpr std::string_view name = "BackupImportResult";
    static constexpr auto fields =
        std::make_tuple(field("files", &BackupImportResult::files), field("passwords", &BackupImportResult::passwords),
                        field("backup", &BackupImportResult::backup),
                        field("passwordsNotSaved", &BackupImportResult::passwords_not_saved));
};

std::string write_backup_import_result_json(const BackupImportResult& result);

// The entry name as a relative path inside the data folder, or none when it
// holds a NUL or climbs out: "." dropped, ".." taking the component before
// it, a leading root or drive dropped, "/" and "\" both separating.
std::optional<std::string> safe_entry_path(std::string_view name);

// Runs `move` (the staged files taking the place of the data folder's, and
// the store reading them) while no other command works in the data folder;
// answers its result, or why the folder did not come free.
using AloneInDataFolder = std::function<Result<void>(const std::function<Result<void>()>& move)>;

// The import reads, checks and unpacks the backup beside the data folder
// without the store's lock; only the move holds it, inside `alone`.
Result<BackupImportResult> restore_backup_zip(Store& store, Credentials& credentials, const std::string& path,
                                              const std::optional<std::string>& passphrase,
                                              const AloneInDataFolder& alone = [](const auto& move) { return move(); });

}  // namespace kz
