#include "kvr/staged_rows.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <array>
#include <map>

#include "app/unicode_text.h"

namespace kz {
namespace {

constexpr std::string_view kRowOrder = " ORDER BY monthYear DESC, type, category, description";

constexpr std::string_view staged_query(Table table) {
    switch (table) {
        case Table::Networth:
            return "SELECT id, type, category, description, amount, monthYear, isEmergencyFund, goal, account "
                   "FROM networth";
        case Table::Income:
            return "SELECT id, type, category, description, amount, monthYear, 0, NULL, NULL FROM income";
        case Table::Expense:
            return "SELECT id, type, category, description, amount, monthYear, 0, NULL, NULL FROM expenses";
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

constexpr const char* kIgnoredRowsQuery =
    "SELECT uuid, row_type, amount, balance, COALESCE(category, ''), description, substr(date, 1, 7)\n"
    "    FROM transactions WHERE kind = 'ignore' AND uuid IS NOT NULL\n"
    "    ORDER BY date DESC, description";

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

std::optional<ExportRowSource> source_of(const RowSources& sources, const std::string& uuid) {
    const auto found = sources.find(uuid);
    if (found == sources.end()) return std::nullopt;
    return found->second;
}

DbResult<ExportRow> map_staged_row(const Statement& s, const RowSources& sources) {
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
    row.source = source_of(sources, row.source_id);
    return row;
}

DbResult<ExportRow> map_ignored_row(const Statement& s, const RowSources& sources) {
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
    row.source = source_of(sources, row.source_id);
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
    const auto sources = TRY(load_row_sources(connection));
    auto statement = TRY(connection.prepare(fmt::format("{}{}", staged_query(table), kRowOrder)));
    std::vector<ExportRow> rows;
    while (TRY(statement.step())) rows.push_back(TRY(map_staged_row(statement, sources)));
    return rows;
}

DbResult<std::vector<ExportRow>> load_ignored_rows(Connection& connection) {
    const auto sources = TRY(load_row_sources(connection));
    auto statement = TRY(connection.prepare(kIgnoredRowsQuery));
    std::vector<ExportRow> rows;
    while (TRY(statement.step())) rows.push_back(TRY(map_ignored_row(statement, sources)));
    return rows;
}

}  // namespace kz
