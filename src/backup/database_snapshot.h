// The database as one consistent snapshot, taken through SQLite's backup
// mechanism under a read transaction, so a backup never holds a half-written
// file whatever the journal mode and whatever another connection does.
#pragma once

#include <filesystem>
#include <string>

#include "app/error.h"

namespace kz {

// "database: {}" on failure.
Result<std::string> database_snapshot(const std::filesystem::path& database_path);

// The files beside a database that belong to its live state (journal, WAL,
// shared memory): never copied on their own.
bool is_database_companion(const std::filesystem::path& file, const std::filesystem::path& database_path);

}  // namespace kz
