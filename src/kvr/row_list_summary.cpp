#include "kvr/row_list_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>


namespace kz {
namespace {

using StatementNames = std::map<std::int64_t, std::string>;
// Statement ids the rows come from; none for a row whose statement row or
// statement is gone.
using StatementIds = std::set<std::optional<std::int64_t>>;

DbResult<StatementNames> load_statement_names(Connection& connection) {
    StatementNames names;
    auto statement = TRY(connection.prepare("SELECT id, file_name FROM statements"));
    while (TRY(statement.step())) names.emplace(TRY(statement.integer(0)), TRY(statement.text(1)));
    return names;
}

DbResult<std::vector<ListMonth>> staged_months(Connection& connection, const RowList& list) {
    const auto counts = TRY(list_key_counts(connection, list));
    // Reading such a row fails the list in the same way.
    if (!counts) return std::unexpected(DbError{SQLITE_MISMATCH, "a row's month is not text"});
    std::vector<ListMonth> months;
    for (const ListKeyCount& key : *counts) months.push_back({key.key, static_cast<std::int64_t>(key.rows)});
    return months;
}

DbResult<bool> any_row(Connection& connection, const std::string& sql, const RowList& list,
                       std::optional<std::int64_t> statement_id = std::nullopt) {
    auto statement = TRY(connection.prepare(sql));
    TRY(bind_list_months(statement, list));
    if (statement_id) TRY(statement.bind(6, *statement_id));
    return TRY(statement.step()) && TRY(statement.integer(0)) != 0;
}

// The ids the transactions name, one index seek each: a statement that is
// gone keeps its rows only where foreign keys were off when it went.
DbResult<std::vector<std::int64_t>> statements_of_transactions(Connection& connection) {
    std::vector<std::int64_t> ids;
    auto next = TRY(connection.prepare(
        "SELECT statement_id FROM transactions WHERE statement_id > ?1 ORDER BY statement_id LIMIT 1"));
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        TRY(next.bind(1, after));
        if (!TRY(next.step())) return ids;
        after = TRY(next.integer(0));
        ids.push_back(after);
        next.reset();
    }
}

// A table of a few rows a statement (net-worth balances) is walked row by
// row, each joined as the list joins it. A table of many (the income and
// expense rows of every statement) is asked per statement whether any of
// its rows is staged, which stops at the first; walking its rows would join
// each of hundreds of thousands.
DbResult<StatementIds> staged_statements(Connection& connection, const RowList& list, std::int64_t rows,
                                         const StatementNames& names) {
    StatementIds ids;
    constexpr std::int64_t kFewRowsAStatement = 4;
    if (rows <= kFewRowsAStatement * std::max<std::int64_t>(1, static_cast<std::int64_t>(names.size()))) {
        auto statement = TRY(connection.prepare(fmt::format(
            "SELECT s.id{} GROUP BY s.id",
            list_rows_clause(list, " LEFT JOIN transactions t ON t.uuid = x.id LEFT JOIN statements s ON s.id = "
                                   "t.statement_id"))));
        TRY(bind_list_months(statement, list));
        while (TRY(statement.step())) {
            ids.insert(statement.is_null(0) ? std::nullopt : std::optional<std::int64_t>(TRY(statement.integer(0))));
        }
        return ids;
    }
    const std::string staged_row = fmt::format("EXISTS (SELECT 1{})", list_rows_clause(list, {}, "x.id = t.uuid"));
    {
        auto statement = TRY(connection.prepare(fmt::format(
            "SELECT s.id FROM statements s WHERE EXISTS (SELECT 1 FROM transactions t WHERE t.statement_id = s.id "
            "AND {})",
            staged_row)));
        TRY(bind_list_months(statement, list));
        while (TRY(statement.step())) ids.insert(TRY(statement.integer(0)));
    }
    const bool without_row = TRY(any_row(
        connection,
        fmt::format("SELECT EXISTS (SELECT 1{})",
                    list_rows_clause(list, {}, "NOT EXISTS (SELECT 1 FROM transactions t WHERE t.uuid = x.id)")),
        list));
    if (without_row) ids.insert(std::nullopt);
    for (const std::int64_t id : TRY(statements_of_transactions(connection))) {
        if (names.contains(id) || ids.contains(std::nullopt)) continue;
        const auto sql = fmt::format("SELECT EXISTS (SELECT 1 FROM transactions t WHERE t.statement_id = ?6 AND {})",
                                     staged_row);
        if (TRY(any_row(connection, sql, list, id))) ids.insert(std::nullopt);
    }
    return ids;
}

// The ignored rows are picked out of every stored row in any case: one pass
// counts them by month and notes their statements, here rather than in a
// GROUP BY, which sorts every row first. A statement id with no statement
// behind it gives its rows no source, as the list's join does.
DbResult<StatementIds> ignored_months_and_statements(Connection& connection, const RowList& list,
                                                     std::vector<ListMonth>& months) {
    auto statement =
        TRY(connection.prepare(fmt::format("SELECT substr(t.date, 1, 7), t.statement_id{}", list_rows_clause(list))));
    TRY(bind_list_months(statement, list));
    // std::string orders as SQLite's texts do, byte by byte.
    std::map<std::string, std::int64_t, std::greater<>> counts;
    StatementIds ids;
    // Rows mostly come in runs of one month and one statement.
    auto month = counts.end();
    auto last = ids.end();
    while (TRY(statement.step())) {
        const std::string_view text = TRY(statement.text_view(0));
        if (month == counts.end() || month->first != text) month = counts.try_emplace(std::string(text), 0).first;
        ++month->second;
        std::optional<std::int64_t> id;
        if (!statement.is_null(1)) id = TRY(statement.integer(1));
        if (last == ids.end() || *last != id) last = ids.insert(id).first;
    }
    for (auto& [text, rows] : counts) months.push_back({text, rows});
    return ids;
}

// As read_joined_source gives them: a statement whose month is not known
// gives its rows no source.
void add_sources(RowListSummary& summary, const StatementIds& ids, const StatementNames& names,
                 const StatementDetails& details) {
    for (const auto& id : ids) {
        const auto name = id ? names.find(*id) : names.end();
        if (name == names.end() || !details.months.contains(*id)) {
            summary.rows_without_source = true;
            continue;
        }
        ListSource source{*id, name->second, bank_from_file_name(name->second), std::nullopt};
        if (const auto number = details.numbers.find(*id); number != details.numbers.end()) {
            source.account = number->second;
        }
        summary.sources.push_back(std::move(source));
    }
}

// What a search found in some of a list's rows: its months counted, and the
// statements the rows name.
struct FoundTally {
    std::map<std::string, std::int64_t, std::greater<>> months;
    std::map<std::int64_t, ListSource> sources;
    bool rows_without_source = false;

    void add(const ExportRow& row) {
        auto month = months.find(row.month_year);
        if (month == months.end()) month = months.emplace(row.month_year, 0).first;
        ++month->second;
        if (!row.source) {
            rows_without_source = true;
        } else if (!sources.contains(row.source->statement_id)) {
            const ExportRowSource& s = *row.source;
            sources.emplace(s.statement_id, ListSource{s.statement_id, s.file_name, s.bank, s.account});
        }
    }
};

// A search's rows are known only once read: they are counted as they come,
// in parts side by side where the list is large, their sources as the rows
// name them.
DbResult<RowListSummary> found_rows_summary(Connection& connection, const RowList& list, std::size_t rows_per_part) {
    RowList rows = list;
    rows.limit.reset();
    std::vector<FoundTally> parts;
    const auto split = read_list_in_parts(
        connection, rows, list_parts(rows), rows_per_part,
        [&](std::size_t count, std::size_t) { parts.resize(count); },
        [&](std::size_t k, ExportRow& row) -> DbResult<void> {
            parts[k].add(row);
            return {};
        });
    if (!split) {
        parts.assign(1, {});
        TRY(read_list_rows(connection, rows, TRY(load_statement_details(connection)), std::nullopt,
                           [&](ExportRow& row) -> DbResult<void> {
                               parts[0].add(row);
                               return {};
                           }));
    }
    FoundTally all;
    for (FoundTally& part : parts) {
        for (const auto& [month, n] : part.months) all.months[month] += n;
        all.sources.merge(part.sources);
        all.rows_without_source = all.rows_without_source || part.rows_without_source;
    }
    RowListSummary summary;
    for (const auto& [month, n] : all.months) summary.months.push_back({month, n});
    for (auto& [id, source] : all.sources) summary.sources.push_back(std::move(source));
    summary.rows_without_source = all.rows_without_source;
    return summary;
}

}  // namespace

DbResult<RowListSummary> row_list_summary(Connection& connection, const RowList& list,
                                         std::size_t search_rows_per_part) {
    if (list.search) return found_rows_summary(connection, list, search_rows_per_part);
    RowListSummary summary;
    StatementIds ids;
    if (list.staged) {
        summary.months = TRY(staged_months(connection, list));
        if (summary.months.empty()) return summary;
        std::int64_t rows = 0;
        for (const ListMonth& month : summary.months) rows += month.rows;
        const auto names = TRY(load_statement_names(connection));
        ids = TRY(staged_statements(connection, list, rows, names));
        add_sources(summary, ids, names, TRY(load_statement_details(connection)));
        return summary;
    }
    ids = TRY(ignored_months_and_statements(connection, list, summary.months));
    if (summary.months.empty()) return summary;
    add_sources(summary, ids, TRY(load_statement_names(connection)), TRY(load_statement_details(connection)));
    return summary;
}

}  // namespace kz
