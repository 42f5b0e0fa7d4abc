// The rows staged for Kavero (the store's networth, income and expenses
// tables) and the rows classification set aside, each with the statement row
// it came from.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/enums.h"
#include "records/record.h"
#include "store/database.h"

namespace kz {

struct ExportRowSource {
    std::int64_t statement_id = 0;
    std::string file_name;
    std::optional<std::string> rule;
    std::string text;
    std::optional<std::string> bank;
    std::string month;
    std::optional<std::string> account;
    std::string date;
};

struct ExportRow {
    std::int64_t id = 0;
    std::string source_id;
    std::string type;
    std::string category;
    std::string description;
    double amount = 0;
    std::string month_year;
    bool is_emergency_fund = false;
    std::optional<std::string> goal;
    std::optional<std::string> account;
    std::optional<ExportRowSource> source;
};

template <>
struct RecordTraits<ExportRowSource> {
    static constexpr std::string_view name = "ExportRowSource";
    static constexpr auto fields = std::make_tuple(
        field("statementId", &ExportRowSource::statement_id), field("fileName", &ExportRowSource::file_name),
        field("rule", &ExportRowSource::rule), field("text", &ExportRowSource::text),
        field("bank", &ExportRowSource::bank), field("month", &ExportRowSource::month),
        field("account", &ExportRowSource::account), field("date", &ExportRowSource::date));
};

template <>
struct RecordTraits<ExportRow> {
    static constexpr std::string_view name = "ExportRow";
    // A row with its source is some 450 bytes of JSON; room that is never
    // written to costs no memory.
    static constexpr std::size_t json_size_hint = 512;
    static constexpr auto fields = std::make_tuple(
        field("id", &ExportRow::id), field("sourceId", &ExportRow::source_id), field("type", &ExportRow::type),
        field("category", &ExportRow::category), field("description", &ExportRow::description),
        field("amount", &ExportRow::amount), field("monthYear", &ExportRow::month_year),
        field("isEmergencyFund", &ExportRow::is_emergency_fund), field("goal", &ExportRow::goal),
        field("account", &ExportRow::account), field("source", &ExportRow::source));
};

// Ids of Kavero rows that are this program's: 8e15 plus the low 44 bits of
// the first eight bytes (big-endian) of the text's SHA-256.
inline constexpr std::int64_t kProgramRowIdBase = 8'000'000'000'000'000;
inline constexpr std::int64_t kProgramRowIdMask = (std::int64_t{1} << 44) - 1;
std::int64_t kvr_row_id(std::string_view text);

// Kavero's label of a stored type; any other text unchanged.
std::string kvr_row_type_label(std::string_view stored_type);

// The middle of "{label} - {institution} - {rest}"; none without two separators.
std::optional<std::string> bank_from_file_name(std::string_view file_name);

using RowSources = std::unordered_map<std::string, ExportRowSource>;

// Statement-row uuid to where the row came from.
DbResult<RowSources> load_row_sources(Connection& connection);

// The Data page's lists: a staged table's rows, or the rows classification
// set aside. Each is ordered by a key first, newest first: the month of a
// staged row, the date of an ignored one. A list may keep only the rows of
// some months: those whose month text (a staged row's monthYear, the first
// seven characters of an ignored row's date) lies between `from` and `to`,
// both included, as SQLite compares texts; a bound that is none leaves that
// side open.
//
// With a search, only the rows the Data page's search finds are read out
// (row_search.h), and with a limit only the first that many of those; the
// counts and keys still take every row of the months.
struct RowSearch;
struct SourceCandidates;

inline constexpr int kPrefilterTerm = 7;

struct RowList {
    std::optional<Table> staged;  // none: the ignored rows
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::shared_ptr<const RowSearch> search;
    std::optional<std::size_t> limit;
    // An SQL condition every row the search finds passes (search_prefilter),
    // its term bound as ?7 (kPrefilterTerm); empty for none.
    std::string prefilter;
    // For a staged list's search, the statement rows whose texts may hold
    // the term (search_source_candidates): a row is then read without its
    // statement row unless its own fields or that row may hold it.
    std::shared_ptr<const SourceCandidates> candidates;

    static RowList of(Table table) { return {table, {}, {}, {}, {}, {}, {}}; }
    static RowList ignored() { return {}; }
    RowList within(std::optional<std::string> first, std::optional<std::string> last) const {
        return {staged, std::move(first), std::move(last), search, limit, prefilter, candidates};
    }
};

// What the source of a row needs beside the row itself: per statement its
// account number and month.
struct StatementDetails {
    std::map<std::int64_t, std::string> numbers;
    std::unordered_map<std::int64_t, std::string> months;
};

DbResult<StatementDetails> load_statement_details(Connection& connection);

// " FROM ..." and the WHERE clause of the list's rows alone: the staged
// table as x or the transactions as t, then `joins`, then the list's own
// condition, its months and `condition` (when not empty) joined with AND.
// Its months are the parameters ?1 to ?3, which bind_list_months binds.
std::string list_rows_clause(const RowList& list, std::string_view joins = {}, std::string_view condition = {});
DbResult<void> bind_list_months(Statement& statement, const RowList& list);

DbResult<std::size_t> count_list_rows(Connection& connection, const RowList& list);

struct ListKeyCount {
    std::string key;
    std::size_t rows = 0;
};

// Each key of the list with its number of rows, newest first; none when a
// key is not text.
DbResult<std::optional<std::vector<ListKeyCount>>> list_key_counts(Connection& connection, const RowList& list);

// Keys from `oldest` to `newest`, both included.
struct ListKeyRange {
    std::string newest;
    std::string oldest;
};

// Handed each row as it is read; the row is the reader's own and is
// overwritten by the next, so a taker that keeps it moves it away.
using TakeRow = std::function<DbResult<void>(ExportRow&)>;

// The rows of `list` in its order (only those with keys in `range` when
// given), each handed to `take`.
DbResult<void> read_list_rows(Connection& connection, const RowList& list, const StatementDetails& details,
                              const std::optional<ListKeyRange>& range, const TakeRow& take);

// Newest month first, then by stored type, category and description.
DbResult<std::vector<ExportRow>> load_staged_rows(Connection& connection, Table table);

// Rows classified "ignore", newest date first, then by description.
DbResult<std::vector<ExportRow>> load_ignored_rows(Connection& connection);

}  // namespace kz
