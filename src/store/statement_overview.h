// What became of each account's, sender's and month's statement: arrived,
// read, failed, missing or expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "config/config_file.h"
#include "records/record.h"
#include "store/database.h"
#include "store/read_failures.h"

namespace kz {

// One row stands for one file of a sender, or for one month that nothing covers; in the latter the
// file name, path, statement id and note stay empty. Besides arrived, read, failed, missing and
// expected, the status can be "replaced", for a file whose other copy is read in its place.
struct StatementOverviewRow {
    std::string account_id;
    std::string account;
    std::string sender_id;
    std::string institution;
    std::string sender;
    // As YYYY-MM text, so comparing strings compares dates. For a file this is the folder it is
    // filed under, which may differ from data_month: a statement of 2024-03 mailed in April has
    // month 2024-04.
    std::string month;
    std::string status;
    std::optional<std::string> file_name;
    std::optional<std::string> path;
    std::uint64_t rows = 0;
    // Empty also on a row marked read because its bytes equal another file's stored statement; the
    // note names that file.
    std::optional<std::int64_t> statement_id;
    std::optional<std::string> data_month;
    std::optional<std::string> note;
    std::optional<std::string> parser;
    // What went wrong in a statement that was read, one text each (rows
    // that were not read); empty when nothing did.
    std::vector<std::string> problems;

    bool operator==(const StatementOverviewRow&) const = default;
};

template <>
struct RecordTraits<StatementOverviewRow> {
    static constexpr std::string_view name = "StatementOverviewRow";
    static constexpr auto fields = std::make_tuple(
        field("accountId", &StatementOverviewRow::account_id), field("account", &StatementOverviewRow::account),
        field("senderId", &StatementOverviewRow::sender_id),
        field("institution", &StatementOverviewRow::institution), field("sender", &StatementOverviewRow::sender),
        field("month", &StatementOverviewRow::month), field("status", &StatementOverviewRow::status),
        field("fileName", &StatementOverviewRow::file_name), field("path", &StatementOverviewRow::path),
        field("rows", &StatementOverviewRow::rows), field("statementId", &StatementOverviewRow::statement_id),
        field("dataMonth", &StatementOverviewRow::data_month), field("note", &StatementOverviewRow::note),
        field("parser", &StatementOverviewRow::parser), field("problems", &StatementOverviewRow::problems));
};

// A null connection means nothing is stored, so files show as arrived or failed. Months are filled
// up to current_month, given as YYYY-MM, and rows come back newest month first, then by account
// and institution.
DbResult<std::vector<StatementOverviewRow>> build_statement_overview(const std::vector<EmailAccount>& accounts,
                                                                     Connection* connection,
                                                                     const ReadFailures& failures,
                                                                     const std::string& current_month);

Result<std::vector<StatementOverviewRow>> statement_overview_blocking(const std::vector<EmailAccount>& accounts,
                                                                      const Settings& settings);

}  // namespace kz
