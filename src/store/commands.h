// The work of the database commands, each taking what it needs as plain
// values: the database file and, for deleting statement files, the statements
// folders of the configured accounts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/error.h"
#include "store/backups.h"
#include "store/queries.h"

namespace kz {

struct RemoveStatementsResult {
    std::vector<StoredStatement> statements;
    std::uint64_t rows = 0;
    std::uint64_t files_deleted = 0;
    std::string backup;
    std::uint64_t files_kept_outside = 0;  // not deleted: outside every statements folder
};

// stored_statements: empty while there is no database file.
Result<std::vector<StoredStatement>> stored_statements_for_store(
    const std::filesystem::path& database_path);

// unclassified_months: one month per unclassified transaction row.
Result<std::vector<std::string>> unclassified_months_for_store(
    const std::filesystem::path& database_path);

// list_db_backups: newest first.
Result<std::vector<DbBackup>> list_db_backups_for_store(const std::filesystem::path& database_path);

// restore_db_backup: the path of the backup taken just before the restore.
Result<std::string> restore_db_backup_for_store(const std::filesystem::path& database_path,
                                                const std::string& chosen_path);

// remove_statements. Files are deleted only inside `statement_folders`.
// `files` are statement files that were never read into the database (one
// that failed to read, or that its parser skips): with `delete_files` they
// go too, after the same backup when a database exists. Without one, such
// files alone are removed with no backup, which is then empty.
Result<RemoveStatementsResult> remove_statements_by_id(
    const std::filesystem::path& database_path, std::span<const std::int64_t> ids,
    bool delete_files, std::span<const std::filesystem::path> statement_folders,
    std::span<const std::filesystem::path> files = {});

// remove_statement_months.
Result<RemoveStatementsResult> remove_statements_of_months(
    const std::filesystem::path& database_path, std::span<const std::string> months,
    bool delete_files, std::span<const std::filesystem::path> statement_folders);

}  // namespace kz
