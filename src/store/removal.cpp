#include "store/removal.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "store/path_within.h"

namespace kz {

namespace fs = std::filesystem;

DbResult<void> delete_statement(Connection& connection, std::int64_t id) {
    // No foreign key reaches the net-worth rows, so they go first, while the
    // statement's rows still name them.
    auto networth = TRY(connection.prepare(
        "DELETE FROM networth WHERE id IN (SELECT uuid FROM transactions WHERE statement_id = ?1)"));
    TRY(networth.bind(1, id));
    TRY(networth.run());
    // The earlier copies this statement was read in place of are read again
    // by the next run, as nothing is read in their place any more.
    auto replaced = TRY(connection.prepare(
        "DELETE FROM replaced_statements WHERE replaced_by = (SELECT file_hash FROM statements WHERE id = ?1)"));
    TRY(replaced.bind(1, id));
    TRY(replaced.run());
    auto statement = TRY(connection.prepare("DELETE FROM statements WHERE id = ?1"));
    TRY(statement.bind(1, id));
    return statement.run();
}

DbResult<std::vector<StoredStatement>> delete_statements(Connection& connection,
                                                         std::span<const std::int64_t> ids) {
    std::vector<StoredStatement> kept;
    for (StoredStatement& statement : TRY(list_stored_statements(connection))) {
        if (std::find(ids.begin(), ids.end(), statement.id) != ids.end())
            kept.push_back(std::move(statement));
    }
    auto transaction = TRY(Transaction::begin(connection));
    for (const StoredStatement& statement : kept) TRY(delete_statement(connection, statement.id));
    TRY(transaction.commit());
    return kept;
}

DbResult<std::vector<StoredStatement>> delete_statements_in_months(
    Connection& connection, std::span<const std::string> months) {
    std::vector<std::int64_t> ids;
    for (const StoredStatement& statement : TRY(list_stored_statements(connection))) {
        if (std::find(months.begin(), months.end(), statement.month) != months.end())
            ids.push_back(statement.id);
    }
    return delete_statements(connection, ids);
}

DeletedFiles delete_statement_files(std::span<const StoredStatement> statements,
                                    std::span<const fs::path> statement_folders) {
    std::vector<fs::path> paths;
    for (const StoredStatement& statement : statements) paths.emplace_back(statement.file_path);
    return delete_files_within(paths, statement_folders);
}

DeletedFiles delete_files_within(std::span<const fs::path> paths, std::span<const fs::path> statement_folders) {
    DeletedFiles files;
    for (const fs::path& file : paths) {
        std::error_code ec;
        // Only the stored file itself goes, never what a link put in its
        // place leads to (another statement's file, or one outside).
        if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) continue;
        const bool inside = std::any_of(
            statement_folders.begin(), statement_folders.end(),
            [&](const fs::path& folder) { return lies_within(file, folder); });
        if (!inside) {
            ++files.kept_outside;
            continue;
        }
        // unlink never follows a link, should one appear after the check.
        if (::unlink(file.c_str()) == 0) ++files.deleted;
    }
    return files;
}

}  // namespace kz
