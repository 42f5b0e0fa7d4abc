// What one of the Data page's lists holds, in short: its months, each with
// its number of rows, and the statements its rows come from. The page takes
// the store's months, accounts and number of rows from it while it loads
// only the rows of the months it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvr/row_list_json.h"
#include "kvr/staged_rows.h"
#include "records/record.h"

namespace kz {

struct ListMonth {
    std::string month;
    std::int64_t rows = 0;
};

// A statement as the sources of its rows name it (ExportRowSource's
// statementId, fileName, bank and account).
struct ListSource {
    std::int64_t statement_id = 0;
    std::string file_name;
    std::optional<std::string> bank;
    std::optional<std::string> account;
};

struct RowListSummary {
    std::vector<ListMonth> months;    // newest first, as SQLite orders texts
    std::vector<ListSource> sources;  // by statement id
    bool rows_without_source = false;  // some row's source is null
};

template <>
struct RecordTraits<ListMonth> {
    static constexpr std::string_view name = "ListMonth";
    static constexpr auto fields = std::make_tuple(field("month", &ListMonth::month), field("rows", &ListMonth::rows));
};

template <>
struct RecordTraits<ListSource> {
    static constexpr std::string_view name = "ListSource";
    static constexpr auto fields =
        std::make_tuple(field("statementId", &ListSource::statement_id), field("fileName", &ListSource::file_name),
                        field("bank", &ListSource::bank), field("account", &ListSource::account));
};

template <>
struct RecordTraits<RowListSummary> {
    static constexpr std::string_view name = "RowListSummary";
    static constexpr auto fields =
        std::make_tuple(field("months", &RowListSummary::months), field("sources", &RowListSummary::sources),
                        field("rowsWithoutSource", &RowListSummary::rows_without_source));
};

// The summary of the list's rows (of its months only, when it has some): the
// months and sources that reading its rows would give, without reading them;
// with a search, of the rows it finds, read in parts of at least
// `search_rows_per_part` rows where the list has enough.
DbResult<RowListSummary> row_list_summary(Connection& connection, const RowList& list,
                                         std::size_t search_rows_per_part = kSearchRowsPerPart);

}  // namespace kz
