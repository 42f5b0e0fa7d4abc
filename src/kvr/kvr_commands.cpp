/*
 * Turns settings and request arguments into work on the store and on Kavero's folder, and hands
 * back JSON text or plain results. Staged and ignored rows share one path: open the store, narrow
 * the list by months and search, read it, and check that no commit came between. The functions
 * that load the tables, export or restore open the folder first and hold what that returns until
 * they end.
 */
#include "kvr/kvr_commands.h"

#include "app/unicode_text.h"
#include "kvr/backups.h"
#include "kvr/export.h"
#include "kvr/folder_lock.h"
#include "kvr/row_list_json.h"
#include "kvr/row_list_summary.h"
#include "records/json_record.h"
#include "store/local_time.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderNotSet = "Kavero's data folder isn't set yet (Export page).";

Result<fs::path> required_kvr_folder(const Settings& settings) {
    auto folder = kvr_folder_of(settings);
    if (!folder) return std::unexpected(AppError::invalid(kFolderNotSet));
    return *folder;
}

// Reads the list as it is passed and changes nothing in it, so list_of_database can call it a
// second time once the candidates are dropped.
Result<std::string> list_answer(Connection& connection, const RowList& list, bool summary) {
    if (summary) {
        auto counted = row_list_summary(connection, list);
        if (!counted) return std::unexpected(database_error(counted.error()));
        return json::to_json_text(*counted);
    }
    auto text = row_list_json(connection, list);
    if (!text) return std::unexpected(database_error(text.error()));
    return std::move(*text);
}

Result<std::string> list_of_database(const fs::path& database_path, RowList list, const ListRequest& request) {
    list = list.within(request.from, request.to);
    // The request's limit is taken over only together with a search: a limit of 50 without a
    // search term does not shorten the list.
    if (request.search) {
        list.search = std::make_shared<const RowSearch>(*request.search);
        list.limit = request.limit;
    }
    auto connection = TRY(open_existing_database(database_path));
    if (!connection) return request.summary ? json::to_json_text(RowListSummary{}) : std::string("[]");
    // The Data page asks for a few months at a time, whose rows lie anywhere
    // in the store.
    if (auto paged = read_through_page_cache(*connection); !paged) return std::unexpected(database_error(paged.error()));
    // Goes into the list before the candidates are looked up, because that call is given the list
    // as filled so far.
    if (auto prefilter = search_prefilter(*connection, list); !prefilter) {
        return std::unexpected(database_error(prefilter.error()));
    } else {
        list.prefilter = std::move(*prefilter);
    }
    // The candidates hold for the store as it was when they were made: a
    // commit landing before the list is read has the list read again
    // without them.
    const auto version = data_version(*connection);
    if (!version) return std::unexpected(database_error(version.error()));
    list.candidates = search_source_candidates(*connection, list);
    auto answer = list_answer(*connection, list, request.summary);
    // Without candidates nothing in the answer can be out of date, so it stands and the version is
    // not read again.
    if (!answer || !list.candidates) return answer;
    const auto after = data_version(*connection);
    // Only an equal version proves the candidates still held: 7 before and 8 after leads to the
    // second read, and so does a version that cannot be read.
    if (after && *after == *version) return answer;
    list.candidates.reset();
    return list_answer(*connection, list, request.summary);
}

}  // namespace

std::optional<fs::path> kvr_folder_of(const Settings& settings) {
    const auto trimmed = trim_white_space(settings.kvr_folder);
    // A setting of only blanks counts as not set, so callers need to test just for none.
    if (trimmed.empty()) return std::nullopt;
    return fs::path(std::string(trimmed));
}

Result<DataSet> kvr_data_sets_for_store(const Settings& settings) {
    const auto folder = TRY(required_kvr_folder(settings));
    // Under the lock: a write of several tables is read all before or all after.
    auto opened = TRY(open_kvr_folder(folder));
    auto set = TRY(read_kvr_tables(folder));
    // The notice is kept with the opened folder and not with the tables, so it has to be put into
    // the set here.
    set.notice = opened.take_undo_notice();
    return set;
}

Result<std::optional<RowSearch>> list_search(std::optional<std::string> term,
                                             const std::optional<std::string>& grouping) {
    // Checked before the term, so a wrong grouping name is refused even when there is nothing to
    // search for.
    const auto named = amount_grouping_named(grouping.value_or("in"));
    if (!named) return std::unexpected(AppError::invalid("grouping must be \"in\" or \"intl\""));
    if (!term || term->empty()) return std::optional<RowSearch>{};
    return std::optional<RowSearch>(RowSearch{std::move(*term), *named});
}

Result<std::optional<std::size_t>> list_limit(std::optional<std::int64_t> limit) {
    if (!limit) return std::optional<std::size_t>{};
    // Must come before the cast: -1 turned into a std::size_t would be a huge limit and not an
    // error.
    if (*limit < 1) return std::unexpected(AppError::invalid("limit must be at least 1"));
    return std::optional<std::size_t>(static_cast<std::size_t>(*limit));
}

Result<std::string> staged_rows_for_store(const fs::path& database_path, Table table, const ListRequest& request) {
    return list_of_database(database_path, RowList::of(table), request);
}

Result<std::string> ignored_rows_for_store(const fs::path& database_path, const ListRequest& request) {
    return list_of_database(database_path, RowList::ignored(), request);
}

Result<void> check_kvr_export(const Settings& settings) {
    if (!kvr_folder_of(settings)) return std::unexpected(AppError::invalid("Choose Kavero's data folder first"));
    return {};
}

Result<KvrExportResult> kvr_export_blocking(const Settings& settings, bool write, const fs::path& config_folder) {
    // Looked at before the folder is opened, so with no store the call ends without touching
    // Kavero's folder.
    auto connection = TRY(open_existing_database(settings.database_path));
    if (!connection) return std::unexpected(AppError::invalid("No parsed data yet: fetch or parse statements first"));
    // A blank setting becomes an empty path here, not an error: check_kvr_export is the step that
    // refuses it and has to run first.
    const fs::path folder = kvr_folder_of(settings).value_or(fs::path());
    auto opened = TRY(open_kvr_folder(folder));
    auto result = TRY(run_kvr_export(*connection, folder, write, local_time_text("%Y%m%d_%H%M%S")));
    if (write) {
        auto appended = append_export_history(config_folder, result, local_time_text("%Y-%m-%d %H:%M"));
        // Kept as text in the result, because an error returned here would make a finished export
        // look like a failed one.
        if (!appended) result.history_error = appended.error().text();
    }
    return result;
}

Result<std::string> restore_kvr_backup_for_store(const Settings& settings, const std::string& backup) {
    const auto folder = TRY(required_kvr_folder(settings));
    // Not used by name again, but it must stay in scope until the restore returns, since it holds
    // the folder open.
    auto opened = TRY(open_kvr_folder(folder));
    return restore_kvr_backup_files(folder, backup, local_time_text("%Y%m%d_%H%M%S"));
}

ExportHistory export_info_for_store(const Settings& settings, const fs::path& config_folder) {
    // The history lies in the config folder and is read even when no Kavero folder is set; the
    // backups then stay empty.
    ExportHistory info{read_export_history(config_folder), {}};
    if (const auto folder = kvr_folder_of(settings)) info.backups = list_kvr_backups(*folder);
    return info;
}

}  // namespace kz
