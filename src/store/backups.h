// Copies of the whole database in `.db-backups` beside it, taken before every
// bulk change, and putting one of them back. Only the ten newest are kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace kz {

struct DbBackup {
    std::string path;
    std::string when;    // "YYYY-MM-DD HH:MM:SS", from the file name
    std::string reason;  // from the file name, white space trimmed
    std::uint64_t size = 0;

    bool operator==(const DbBackup&) const = default;
};

inline constexpr std::size_t kBackupsKept = 10;

// `.db-backups` in the database file's folder.
std::filesystem::path backup_folder_of(const std::filesystem::path& database_path);

// Letters, digits, "-" and the space stay; any other character becomes "_".
std::string backup_reason_chars(std::string_view reason);

// Writes a compacted copy of the database ("{time} {reason}.sqlite") and
// prunes the folder to the ten newest. The connection must be outside a
// transaction. `spared`, when given, is never pruned by this backup.
DbResult<std::filesystem::path> backup_database(
    Connection& connection, const std::filesystem::path& database_path, std::string_view reason,
    const std::optional<std::filesystem::path>& spared = std::nullopt);

// Newest first by when each copy was made, also across a change of the
// clock; never fails (a missing or unreadable folder lists nothing).
std::vector<DbBackup> list_database_backups(const std::filesystem::path& database_path);

// Puts the chosen backup back into the live database through SQLite's own
// backup mechanism, under its locks, after backing the current database up
// ("before restore"); answers that backup's path. The chosen path must name a
// regular file inside the backup folder once links and ".." are resolved.
DbResult<std::filesystem::path> restore_database(const std::filesystem::path& database_path,
                                                 const std::filesystem::path& chosen);

}  // namespace kz
