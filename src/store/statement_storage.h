// Storing one read statement with its fields and rows, and the two lookups
// that statement processing makes around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/date_text.h"
#include "store/database.h"
#include "store/row_type.h"

namespace kz {

// One row as a parser read it.
struct StatementRow {
    std::uint64_t seq = 0;
    RowType row_type = RowType::Transaction;
    std::chrono::year_month_day date;
    std::string description;
    std::optional<double> debit;
    std::optional<double> credit;
    double amount = 0;
    std::optional<double> balance;
    std::optional<std::uint32_t> page;
};

// A transaction of the file that the parser refused once its date was read,
// kept with the statement so that it is shown rather than lost unseen.
struct RefusedRow {
    std::optional<std::uint32_t> page;
    std::string text;  // the row's first kMaxRefusedRowText characters
    std::string reason;

    bool operator==(const RefusedRow&) const = default;
};

// Enough of a row to know it again; a row that is a whole file of text (a
// quote never closed) is not stored twice.
inline constexpr std::size_t kMaxRefusedRowText = 1000;

// What the store keeps of one parsed statement file.
struct StatementContent {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<StatementRow> rows;
    std::vector<RefusedRow> refused{};  // {}: a content written as {fields, rows} has none
};

// The last named component of a path as stored: empty for a root or a path
// ending in "..". Trailing separators and "." components name nothing of
// their own.
std::string last_component_text(const std::filesystem::path& path);

// Row identities a statement takes over from an earlier version of it, by
// the row's sequence number; a row not named has its own.
using CarriedRowIds = std::unordered_map<std::uint64_t, std::string>;

// Replaces whatever was stored under `identity` with this statement, all in
// one transaction; answers the number of rows stored. Rows keep their
// identities across re-reads, so staged net-worth rows stay attached.
DbResult<std::uint64_t> save_statement(Connection& connection, std::string_view identity,
                                       const std::filesystem::path& file_path,
                                       std::string_view plugin, const StatementContent& content,
                                       const CarriedRowIds& carried = {});

// The parser plugin that stored the statement, none when it is not stored.
DbResult<std::optional<std::string>> plugin_of_statement(Connection& connection,
                                                         std::string_view identity);

// Where a stored statement's file was and which parser plugin read it.
struct StoredStatementFile {
    std::string plugin;
    std::string file_path;
    std::string file_name;

    // True when update_statement_path to `path` would change nothing.
    bool stored_at(const std::filesystem::path& path) const;
};

// The stored statement's file, none when it is not stored.
DbResult<std::optional<StoredStatementFile>> stored_statement_file(Connection& connection,
                                                                   std::string_view identity);

// Every stored statement by its identity, read in one query.
DbResult<std::unordered_map<std::string, StoredStatementFile>> stored_statement_files(Connection& connection);

// Runs `update_sql`, an update of a recorded file's place whose ?1 is the
// statement identity, ?2 the new path as text and ?3 its last component.
DbResult<void> update_file_path(Connection& connection, std::string_view update_sql, std::string_view identity,
                                const std::filesystem::path& new_path);

// Records that a stored statement's file now lives at `new_path`.
DbResult<void> update_statement_path(Connection& connection, std::string_view identity,
                                     const std::filesystem::path& new_path);

}  // namespace kz
