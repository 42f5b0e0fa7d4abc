// The export: every staged row merged into the current data set of Kavero's
// folder. Kavero's own rows (ids outside the program's range) are written
// back as read, the program's rows are replaced by the staged ones, and
// program rows this store wrote and no longer stages are dropped (those of
// another store sharing the folder are kept as read); the files about to be replaced
// are copied into a backup first. A preview (`write` off) computes the same
// result and touches nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <unordered_map>
#include <vector>

#include "app/error.h"
#include "kvr/csv_dialect.h"
#include "kvr/export_records.h"
#include "store/database.h"

namespace kz {

// "{month}|{type}|{category}|{cents}" with blanks trimmed and type and
// category lower-cased: a Kavero row with this key makes a staged row a
// duplicate.
std::string duplicate_key(std::string_view month_year, std::string_view type, std::string_view category,
                          double amount);

// A signed 64-bit decimal (blanks around allowed) within the program's range.
bool is_program_row_id(std::string_view text);
std::optional<std::int64_t> program_row_id(std::string_view text);

// The Kavero rows that have at least six fields, by their duplicate key:
// each key's row indices in file order. A key counts its rows, since each
// row made in Kavero stands for at most one staged row.
using ManualRowsByKey = std::unordered_map<std::string, std::deque<std::size_t>>;
ManualRowsByKey manual_row_keys(const CsvRows& rows);

// `local_time` names a new data set and the backup ("%Y%m%d_%H%M%S").
Result<KvrExportResult> run_kvr_export(Connection& connection, const std::filesystem::path& folder, bool write,
                                       std::string_view local_time);

}  // namespace kz
