// The schema of the statement database and the guarded steps that bring an
// older file up to it. The file keeps no schema version: every step looks at
// what the file holds and does nothing on a current file, and one read of the
// same guards tells an opening whether any step has work to do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace kz {

// Creates what is missing and migrates what is old. `database_path` is where
// a backup goes before a step that throws stored data away.
DbResult<void> bring_schema_up_to_date(Connection& connection,
                                       const std::filesystem::path& database_path);

// True when bring_schema_up_to_date would change nothing: one read, no
// write, so openings that only read can tell a current file without
// touching it. Any failure to tell answers false.
bool schema_is_current(Connection& connection);

// The CREATE text that sqlite_master holds for a table; none when the table
// does not exist or has no text.
DbResult<std::optional<std::string>> table_sql(Connection& connection, std::string_view table);

// The column names of a table, in their physical order (empty when the table
// does not exist).
DbResult<std::vector<std::string>> table_columns(Connection& connection, std::string_view table);

// Income and expense tables made before their type checks are dropped (to be
// re-created empty) and every classification cleared, after a backup.
DbResult<void> migrate_classification_checks(Connection& connection,
                                             const std::filesystem::path& database_path);

bool has_goal_id_column(const std::vector<std::string>& columns);
bool has_account_column(const std::vector<std::string>& columns);

// The backup reason of the classification reset.
inline constexpr const char* kMigrationBackupReason = "before migration";

}  // namespace kz
