/*
 * Runs the database commands by opening the store, calling the query, backup or removal functions
 * and turning their DbError into the AppError callers receive. Reads treat a missing database as
 * an empty list, while removals treat it as an error unless unread files were passed. Both
 * removals go through one frame that takes the backup, deletes rows and then deletes files, in
 * that order.
 */
#include "store/commands.h"

#include <functional>
#include <numeric>

#include "store/database.h"
#include "store/removal.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

// Takes the result by value so that the rows inside can be moved out to the caller rather than
// copied.
template <typename T>
Result<T> from_db(DbResult<T> result) {
    if (!result) return std::unexpected(database_error(result.error()));
    return std::move(*result);
}

template <typename T>
using Query = std::function<DbResult<std::vector<T>>(Connection&)>;

// T cannot be deduced from a lambda or function name passed as the query, so callers spell it out.
template <typename T>
Result<std::vector<T>> read_or_empty(const fs::path& database_path, const Query<T>& query) {
    // A failure to open returns here through TRY; an empty optional is the separate case of no
    // database yet.
    auto connection = TRY(open_existing_database(database_path));
    if (!connection) return std::vector<T>{};
    return from_db(query(*connection));
}

using Removal = std::function<DbResult<std::vector<StoredStatement>>(Connection&)>;

// Adds to the counts instead of setting them, because one removal may delete files in two passes.
void add_deleted(RemoveStatementsResult& result, const DeletedFiles& files) {
    result.files_deleted += files.deleted;
    result.files_kept_outside += files.kept_outside;
}

// The frame both removals share: the database must exist, a backup comes
// before any change, and files go only after the rows are gone.
Result<RemoveStatementsResult> remove_with_backup(const fs::path& database_path,
                                                  const char* reason, const Removal& removal,
                                                  bool delete_files,
                                                  std::span<const fs::path> statement_folders,
                                                  std::span<const fs::path> unread_files = {}) {
    auto connection = TRY(open_existing_database(database_path));
    if (!connection) {
        if (unread_files.empty()) return std::unexpected(AppError::invalid("No parsed statements yet"));
        // Nothing stored to back up: the files are all there is to remove.
        RemoveStatementsResult result;
        // With delete_files off this path changes nothing and returns zero counts; the backup path
        // stays empty either way.
        if (delete_files) add_deleted(result, delete_files_within(unread_files, statement_folders));
        return result;
    }
    // Must stay ahead of the removal: if the copy fails, the function returns with rows and files
    // untouched.
    auto backup = backup_database(*connection, database_path, reason);
    if (!backup) return std::unexpected(AppError::invalid("database backup: {}", backup.error().text()));
    RemoveStatementsResult result;
    // A failed removal returns here, before any file is deleted, so rows never outlast their files
    // through a database error.
    result.statements = TRY(from_db(removal(*connection)));
    // Two removed statements of 12 and 30 rows give rows = 42.
    for (const StoredStatement& statement : result.statements)
        result.rows += static_cast<std::uint64_t>(statement.rows);
    if (delete_files) {
        // The first pass takes the files of the statements just removed, the second those that had
        // no rows; both are bound by the same folders.
        add_deleted(result, delete_statement_files(result.statements, statement_folders));
        add_deleted(result, delete_files_within(unread_files, statement_folders));
    }
    result.backup = path_text(*backup);
    return result;
}

}  // namespace

Result<std::vector<StoredStatement>> stored_statements_for_store(const fs::path& database_path) {
    return read_or_empty<StoredStatement>(database_path, list_stored_statements);
}

// The Data page asks for it beside its row lists on every opening.
Result<std::vector<std::string>> unclassified_months_for_store(const fs::path& database_path) {
    return read_or_empty<std::string>(database_path, [](Connection& connection) -> DbResult<std::vector<std::string>> {
        TRY(read_through_page_cache(connection));
        return load_unclassified_months(connection);
    });
}

// Reads only the backup folder, so backups are listed even when the database itself is gone.
Result<std::vector<DbBackup>> list_db_backups_for_store(const fs::path& database_path) {
    return list_database_backups(database_path);
}

// The path returned is that of the safety copy, not of the chosen backup, so passing it back in
// undoes the restore.
Result<std::string> restore_db_backup_for_store(const fs::path& database_path,
                                                const std::string& chosen_path) {
    auto safety = restore_database(database_path, fs::path(chosen_path));
    if (!safety) return std::unexpected(AppError::invalid("restore: {}", safety.error().text()));
    return path_text(*safety);
}

Result<RemoveStatementsResult> remove_statements_by_id(const fs::path& database_path,
                                                       std::span<const std::int64_t> ids,
                                                       bool delete_files,
                                                       std::span<const fs::path> statement_folders,
                                                       std::span<const fs::path> files) {
    // Files alone are enough to go on: with a database present, empty ids still lead to a backup
    // and a removal call with no ids.
    if (ids.empty() && files.empty()) return std::unexpected(AppError::invalid("Nothing to remove"));
    return remove_with_backup(
        database_path, "remove month",
        [&](Connection& connection) { return delete_statements(connection, ids); }, delete_files,
        statement_folders, files);
}

// Passes no unread files, so a missing database is always an error here.
Result<RemoveStatementsResult> remove_statements_of_months(
    const fs::path& database_path, std::span<const std::string> months, bool delete_files,
    std::span<const fs::path> statement_folders) {
    if (months.empty()) return std::unexpected(AppError::invalid("Choose at least one month"));
    return remove_with_backup(
        database_path, "remove months",
        [&](Connection& connection) { return delete_statements_in_months(connection, months); },
        delete_files, statement_folders);
}

}  // namespace kz
