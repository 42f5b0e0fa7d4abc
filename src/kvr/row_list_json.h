// The Data page's lists as the JSON text their commands answer, written as
// the rows are read; a large list is read in parts side by side.
#pragma once

#include <string>

#include "kvr/staged_rows.h"

namespace kz {

// The list's rows as json::to_json_text of its std::vector<ExportRow> would
// write them, byte for byte.
DbResult<std::string> row_list_json(Connection& connection, RowList list);

// Below this many rows a part, the threads and readers cost what they save.
inline constexpr std::size_t kListRowsPerPart = 8192;

// The same text for a staged table, read in up to `readers` ranges of its
// months, each of at least `rows_per_part` rows on a connection of its own;
// none when it cannot be read so (the ignored rows, too few rows, inside a
// transaction, a month that is no text, a reader not to be had, a commit
// landing meanwhile, any failure).
std::optional<std::string> row_list_json_in_parts(Connection& connection, RowList list, unsigned readers,
                                                  std::size_t rows_per_part = kListRowsPerPart);

}  // namespace kz
