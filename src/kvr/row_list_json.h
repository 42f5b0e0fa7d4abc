// The Data page's lists as the JSON text their commands answer, written as
// the rows are read; a large list is read in parts side by side.
#pragma once

#include <functional>
#include <string>

#include "app/ordered_work.h"
#include "kvr/staged_rows.h"

namespace kz {

// The list's rows as json::to_json_text of its std::vector<ExportRow> would
// write them, byte for byte.
DbResult<std::string> row_list_json(Connection& connection, RowList list);

// Beyond a few parts the threads contend for the cores and the memory more
// than they save. A search writes few of the rows it reads: its parts spend
// their time looking up each row's statement row, and more of them pay.
inline constexpr unsigned kMostListParts = 4;
inline constexpr unsigned kMostSearchParts = 8;

inline unsigned list_parts(const RowList& list) {
    return std::min(worker_count(), list.search ? kMostSearchParts : kMostListParts);
}

// Below this many rows a part, the threads and readers cost what they save;
// a search's parts write few of their rows and pay sooner.
inline constexpr std::size_t kListRowsPerPart = 8192;
inline constexpr std::size_t kSearchRowsPerPart = 4096;

inline std::size_t list_rows_per_part(const RowList& list) {
    return list.search ? kSearchRowsPerPart : kListRowsPerPart;
}

// Reads a staged table's rows in up to `readers` ranges of its months, each
// of at least `rows_per_part` rows on a connection of its own, side by side:
// `made` is told the number of parts and of rows before they are read, and
// `take` is handed each row with its part's place (from the newest months).
// The number of parts, or none when it cannot be read so (the ignored rows,
// too few rows, inside a transaction, a month that is no text, a reader not
// to be had, a commit landing meanwhile, any failure).
using PartsMade = std::function<void(std::size_t parts, std::size_t rows)>;
using TakePartRow = std::function<DbResult<void>(std::size_t part, ExportRow& row)>;
std::optional<std::size_t> read_list_in_parts(Connection& connection, const RowList& list, unsigned readers,
                                              std::size_t rows_per_part, const PartsMade& made, const TakePartRow& take);

// The same text for a staged table, read in up to `readers` ranges of its
// months, each of at least `rows_per_part` rows on a connection of its own;
// none when it cannot be read so (the ignored rows, too few rows, inside a
// transaction, a month that is no text, a reader not to be had, a commit
// landing meanwhile, any failure).
std::optional<std::string> row_list_json_in_parts(Connection& connection, RowList list, unsigned readers,
                                                  std::size_t rows_per_part = kListRowsPerPart);

}  // namespace kz
