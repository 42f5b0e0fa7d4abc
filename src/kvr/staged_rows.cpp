#include "kvr/staged_rows.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <map>

#include "app/unicode_text.h"

namespace kz {
namespace {

constexpr std::string_view kRowOrder = " ORDER BY x.monthYear DESC, x.type, x.category, x.description";

// Each staged row with its statement row joined in (columns 9 to 12: the
// statement's id and file name, the row's rule and text and date), so a
// table's rows come with their sources in one pass over that table alone.
// The staged table stays the outer loop, so the rows come in the order of
// the table's own query.
constexpr std::string_view kSourceColumns = ", s.id, s.file_name, t.rule, t.description, t.date";
constexpr std::string_view kSourceJoin =
    " LEFT JOIN transactions t ON t.uuid = x.id LEFT JOIN statements s ON s.id = t.statement_id";

constexpr std::string_view staged_query(Table table) {
    switch (table) {
        case Table::Networth:
            return "SELECT x.id, x.type, x.category, x.description, x.amount, x.monthYear, x.isEmergencyFund, "
                   "x.goal, x.account";
        case Table::Income:
            return "SELECT x.id, x.type, x.category, x.description, x.amount, x.monthYear, 0, NULL, NULL";
        case Table::Expense:
            return "SELECT x.id, x.type, x.category, x.description, x.amount, x.monthYear, 0, NULL, NULL";
    }
    return {};
}

constexpr std::string_view staged_table(Table table) {
    switch (table) {
        case Table::Networth: return " FROM networth x";
        case Table::Income: return " FROM income x";
        case Table::Expense: return " FROM expenses x";
    }
    return {};
}

// Per statement, the exact names "account" and "card" first, then the other
// number-like names by name.
constexpr const char* kAccountNumberQuery =
    "SELECT statement_id, value FROM statement_fields\n"
    "    WHERE lower(name) IN ('account', 'card')\n"
    "    OR ((lower(name) LIKE '%account%' OR lower(name) LIKE '%card%')\n"
    "    AND (lower(name) LIKE '%number%' OR lower(name) LIKE '%!_no' ESCAPE '!'))\n"
    "    ORDER BY statement_id, lower(name) NOT IN ('account', 'card'), name";

constexpr const char* kRowSourceQuery =
    "SELECT t.uuid, s.id, s.file_name, t.rule, t.description, m.month, t.date FROM transactions t\n"
    "    JOIN statements s ON s.id = t.statement_id\n"
    "    JOIN (SELECT statement_id, substr(MAX(date), 1, 7) AS month FROM transactions GROUP BY statement_id) m "
    "ON m.statement_id = s.id\n"
    "    WHERE t.uuid IS NOT NULL";

// The month of each statement: that of its latest row.
constexpr const char* kStatementMonthQuery =
    "SELECT statement_id, substr(MAX(date), 1, 7) FROM transactions GROUP BY statement_id";

constexpr const char* kIgnoredRowsQuery =
    "SELECT t.uuid, t.row_type, t.amount, t.balance, COALESCE(t.category, ''), t.description, substr(t.date, 1, 7),\n"
    "    s.id, s.file_name, t.rule, t.description, t.date\n"
    "    FROM transactions t LEFT JOIN statements s ON s.id = t.statement_id\n"
    "    WHERE t.kind = 'ignore' AND t.uuid IS NOT NULL\n"
    "    ORDER BY t.date DESC, t.description";
constexpr const char* kIgnoredCountQuery =
    "SELECT count(*) FROM transactions t WHERE t.kind = 'ignore' AND t.uuid IS NOT NULL";
constexpr int kIgnoredSourceColumn = 7;

// The rows a list will hold, so that it is made once at its size: growing a
// list of tens of thousands of rows moves every row again at each step.
DbResult<std::size_t> count_rows(Connection& connection, std::string_view count_query) {
    auto statement = TRY(connection.prepare(count_query));
    if (!TRY(statement.step())) return std::size_t{0};
    return static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(statement.integer(0))));
}
constexpr int kStagedSourceColumn = 9;

DbResult<std::map<std::int64_t, std::string>> load_account_numbers(Connection& connection) {
    std::map<std::int64_t, std::string> numbers;
    auto statement = TRY(connection.prepare(kAccountNumberQuery));
    while (TRY(statement.step())) {
        const auto id = TRY(statement.integer(0));
        const auto value = TRY(statement.text(1));
        const auto trimmed = trim_white_space(value);
        if (trimmed.empty()) continue;
        numbers.try_emplace(id, trimmed);
    }
    return numbers;
}

DbResult<std::unordered_map<std::int64_t, std::string>> load_statement_months(Connection& connection) {
    std::unordered_map<std::int64_t, std::string> months;
    auto statement = TRY(connection.prepare(kStatementMonthQuery));
    while (TRY(statement.step())) {
        const auto id = TRY(statement.integer(0));
        months.insert_or_assign(id, TRY(statement.text(1)));
    }
    return months;
}

// What the source of a row needs beside the row itself: per statement its
// account number and month.
struct StatementDetails {
    std::map<std::int64_t, std::string> numbers;
    std::unordered_map<std::int64_t, std::string> months;
};

DbResult<StatementDetails> load_statement_details(Connection& connection) {
    return StatementDetails{TRY(load_account_numbers(connection)), TRY(load_statement_months(connection))};
}

// The joined source columns from `first` on; none when the row has no
// statement row (or that row no statement).
DbResult<std::optional<ExportRowSource>> joined_source(const Statement& s, int first, const StatementDetails& details) {
    if (s.is_null(first)) return std::optional<ExportRowSource>{};
    ExportRowSource source;
    source.statement_id = TRY(s.integer(first));
    source.file_name = TRY(s.text(first + 1));
    source.rule = TRY(s.optional_text(first + 2));
    source.text = TRY(s.text(first + 3));
    if (const auto month = details.months.find(source.statement_id); month != details.months.end()) {
        source.month = month->second;
    } else {
        return std::optional<ExportRowSource>{};
    }
    source.date = TRY(s.text(first + 4));
    source.bank = bank_from_file_name(source.file_name);
    if (const auto number = details.numbers.find(source.statement_id); number != details.numbers.end()) {
        source.account = number->second;
    }
    return std::optional<ExportRowSource>(std::move(source));
}

DbResult<ExportRow> map_staged_row(const Statement& s, const StatementDetails& details) {
    ExportRow row;
    row.source_id = TRY(s.text(0));
    row.type = kvr_row_type_label(TRY(s.text(1)));
    row.category = TRY(s.text(2));
    row.description = TRY(s.text(3));
    row.amount = TRY(s.number(4));
    row.month_year = TRY(s.text(5));
    row.is_emergency_fund = TRY(s.integer(6)) != 0;
    row.goal = TRY(s.optional_text(7));
    row.account = TRY(s.optional_text(8));
    row.id = kvr_row_id(row.source_id);
    row.source = TRY(joined_source(s, kStagedSourceColumn, details));
    return row;
}

DbResult<ExportRow> map_ignored_row(const Statement& s, const StatementDetails& details) {
    ExportRow row;
    row.source_id = TRY(s.text(0));
    const bool balance_row = TRY(s.text(1)) == "balance";
    if (balance_row) {
        row.amount = TRY(s.optional_number(3)).value_or(0.0);
        row.type = "Balance";
    } else {
        row.amount = TRY(s.number(2));
        row.type = row.amount < 0 ? "Money out" : "Money in";
    }
    row.category = TRY(s.text(4));
    row.description = TRY(s.text(5));
    row.month_year = TRY(s.text(6));
    row.id = kvr_row_id(row.source_id);
    row.source = TRY(joined_source(s, kIgnoredSourceColumn, details));
    return row;
}

}  // namespace

std::int64_t kvr_row_id(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::uint64_t first = 0;
    for (int i = 0; i < 8; ++i) first = (first << 8) | digest[i];
    return kProgramRowIdBase + static_cast<std::int64_t>(first & static_cast<std::uint64_t>(kProgramRowIdMask));
}

std::string kvr_row_type_label(std::string_view stored_type) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> labels{{
        {"asset", "Asset"},
        {"liability", "Liability"},
        {"active", "Active Income"},
        {"passive", "Passive Income"},
        {"essential", "Essential"},
        {"non-essential", "Non Essential"},
    }};
    for (const auto& [stored, label] : labels) {
        if (stored == stored_type) return std::string(label);
    }
    return std::string(stored_type);
}

std::optional<std::string> bank_from_file_name(std::string_view name) {
    constexpr std::string_view separator = " - ";
    const auto first = name.find(separator);
    if (first == std::string_view::npos) return std::nullopt;
    const auto rest = name.substr(first + separator.size());
    const auto second = rest.find(separator);
    if (second == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, second));
}

DbResult<RowSources> load_row_sources(Connection& connection) {
    const auto numbers = TRY(load_account_numbers(connection));
    RowSources sources;
    auto statement = TRY(connection.prepare(kRowSourceQuery));
    while (TRY(statement.step())) {
        auto uuid = TRY(statement.text(0));
        ExportRowSource source;
        source.statement_id = TRY(statement.integer(1));
        source.file_name = TRY(statement.text(2));
        source.rule = TRY(statement.optional_text(3));
        source.text = TRY(statement.text(4));
        source.month = TRY(statement.text(5));
        source.date = TRY(statement.text(6));
        source.bank = bank_from_file_name(source.file_name);
        if (const auto number = numbers.find(source.statement_id); number != numbers.end()) {
            source.account = number->second;
        }
        sources.insert_or_assign(std::move(uuid), std::move(source));
    }
    return sources;
}

DbResult<std::vector<ExportRow>> load_staged_rows(Connection& connection, Table table) {
    const auto details = TRY(load_statement_details(connection));
    auto statement = TRY(connection.prepare(
        fmt::format("{}{}{}{}{}", staged_query(table), kSourceColumns, staged_table(table), kSourceJoin, kRowOrder)));
    std::vector<ExportRow> rows;
    rows.reserve(TRY(count_rows(connection, fmt::format("SELECT count(*){}", staged_table(table)))));
    while (TRY(statement.step())) rows.push_back(TRY(map_staged_row(statement, details)));
    return rows;
}

DbResult<std::vector<ExportRow>> load_ignored_rows(Connection& connection) {
    const auto details = TRY(load_statement_details(connection));
    auto statement = TRY(connection.prepare(kIgnoredRowsQuery));
    std::vector<ExportRow> rows;
    rows.reserve(TRY(count_rows(connection, kIgnoredCountQuery)));
    while (TRY(statement.step())) rows.push_back(TRY(map_ignored_row(statement, details)));
    return rows;
}

}  // namespace kz
