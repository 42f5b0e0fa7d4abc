// Removing stored statements with everything made from their rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/queries.h"

namespace kz {

// Removes one statement with its fields, rows and staged rows, inside the
// caller's transaction.
DbResult<void> delete_statement(Connection& connection, std::int64_t id);

// Removes, in one transaction, the listed statements whose id is among `ids`,
// with their fields, rows and staged income, expense and net-worth rows.
// Answers them as listed before the removal; unknown ids are ignored.
DbResult<std::vector<StoredStatement>> delete_statements(Connection& connection,
                                                         std::span<const std::int64_t> ids);

// The same for the statements whose month is one of `months`, exactly.
DbResult<std::vector<StoredStatement>> delete_statements_in_months(
    Connection& connection, std::span<const std::string> months);

struct DeletedFiles {
    std::uint64_t deleted = 0;
    // Regular files left alone because they lie outside every statements
    // folder (a file read by a parser run from elsewhere): the user is told.
    std::uint64_t kept_outside = 0;
};

// Deletes the files of removed statements, but only a regular file (not a
// link) that, its folders' links resolved, lies inside one of
// `statement_folders`; anything else is left alone.
DeletedFiles delete_statement_files(std::span<const StoredStatement> statements,
                                    std::span<const std::filesystem::path> statement_folders);

// The same for files given by their paths.
DeletedFiles delete_files_within(std::span<const std::filesystem::path> files,
                                 std::span<const std::filesystem::path> statement_folders);

}  // namespace kz
