// The program rows this store has written into Kavero's folder, kept in the
// store itself: a folder a household's stores share holds program rows of
// each, and an export may drop only its own.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "store/database.h"

namespace kz {

using RowIds = std::unordered_set<std::int64_t>;

// None when this store has never kept a record (it is new, or an older
// version wrote its exports).
DbResult<std::optional<RowIds>> load_written_rows(Connection& connection);

// Added before the tables are replaced, so a record never lacks a row the
// folder may hold.
DbResult<void> add_written_rows(Connection& connection, const std::vector<std::int64_t>& ids);

// Dropped once the tables without them are in place.
DbResult<void> forget_written_rows(Connection& connection, const std::vector<std::int64_t>& ids);

}  // namespace kz
