// The work of the commands around Kavero's data folder and the staged rows,
// each taking the effective settings as plain values.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/error.h"
#include "config/config_file.h"
#include "kvr/data_folder.h"
#include "kvr/export_history.h"
#include "kvr/export_records.h"
#include "kvr/row_search.h"
#include "kvr/staged_rows.h"

namespace kz {

// The kvrFolder setting trimmed; none when it is blank.
std::optional<std::filesystem::path> kvr_folder_of(const Settings& settings);

// kvr_files: the current data set of Kavero's folder.
Result<DataSet> kvr_data_sets_for_store(const Settings& settings);

// The optional arguments of data_rows and ignored_rows: only the rows whose
// month lies from `from` to `to` (either may be left open) and, with a
// search, only those it finds, the first `limit` of them when it is set;
// with `summary`, the list's RowListSummary (of the rows found, with a
// search) instead of its rows.
struct ListRequest {
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool summary = false;
    std::optional<RowSearch> search;
    std::optional<std::size_t> limit;
};

// The search of a request: none for no term or an empty one; the grouping
// by its name ("in" when none), any other name refused.
Result<std::optional<RowSearch>> list_search(std::optional<std::string> term,
                                             const std::optional<std::string>& grouping);

// The limit of a search's rows: none, or at least one row.
Result<std::optional<std::size_t>> list_limit(std::optional<std::int64_t> limit);

// data_rows: the table's staged rows as JSON text; an empty list (or an
// empty summary) while there is no database file.
Result<std::string> staged_rows_for_store(const std::filesystem::path& database_path, Table table,
                                          const ListRequest& request = {});

// ignored_rows: the ignored rows as JSON text; an empty list (or an empty
// summary) while there is no database file.
Result<std::string> ignored_rows_for_store(const std::filesystem::path& database_path,
                                           const ListRequest& request = {});

struct ExportHistory {
    std::vector<ExportRecord> history;
    std::vector<std::string> backups;
};

template <>
struct RecordTraits<ExportHistory> {
    static constexpr std::string_view name = "ExportHistory";
    static constexpr auto fields =
        std::make_tuple(field("history", &ExportHistory::history), field("backups", &ExportHistory::backups));
};

// kvr_export's quick check, before its job: the folder must be set.
Result<void> check_kvr_export(const Settings& settings);

// kvr_export's job: the export under the folders' lock, then (write only) the
// history entry. When the history cannot be written after Kavero's files
// were, the result still comes back, with `historyError` saying so.
Result<KvrExportResult> kvr_export_blocking(const Settings& settings, bool write,
                                            const std::filesystem::path& config_folder);

// restore_kvr_backup: the path of the safety backup taken first. A blank
// folder is refused: a backup path would otherwise be taken relative to the
// working folder.
Result<std::string> restore_kvr_backup_for_store(const Settings& settings, const std::string& backup);

// export_info: never fails.
ExportHistory export_info_for_store(const Settings& settings, const std::filesystem::path& config_folder);

}  // namespace kz
