#include "kvr/staged_rows.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "app/unicode_text.h"
#include "kvr/row_search.h"

namespace kz {
namespace {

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

constexpr std::string_view kIgnoredRowsQuery =
    "SELECT t.uuid, t.row_type, t.amount, t.balance, COALESCE(t.category, ''), t.description, substr(t.date, 1, 7),\n"
    "    s.id, s.file_name, t.rule, t.description, t.date\n"
    "    FROM transactions t LEFT JOIN statements s ON s.id = t.statement_id";
constexpr std::string_view kIgnoredCondition = "t.kind = 'ignore' AND t.uuid IS NOT NULL";
constexpr std::string_view kIgnoredFrom = "FROM transactions t ";
constexpr std::string_view kIgnoredScan = "FROM transactions t NOT INDEXED ";
constexpr int kIgnoredSourceColumn = 7;
constexpr int kStagedSourceColumn = 9;

// What a list's query is made of. The list's months are ?1 and ?2 (and ?3,
// the text just above `to`, for the ignored rows' date index); a part's
// range of keys is ?4 and ?5 (read_list_rows), one more condition, so that
// a part of the list keeps the whole list's order.
struct ListQuery {
    std::string select;      // the columns and tables, no condition
    std::string condition;   // " WHERE ..." of the list's own condition and its months, or empty
    std::string_view key;    // the first ordering column, descending
    std::string_view order;  // the ORDER BY clause
    std::string rows;        // " FROM ... WHERE ..." of the list's rows alone, the key among its columns
    std::string_view found;  // a condition of the rows that may be found, read but not counted; or empty
};

// Every row a staged list's search with candidates finds passes this: the
// sorter then orders only those.
constexpr std::string_view may_be_found_condition(Table table) {
    return table == Table::Networth ? " AND kz_may_be_found(x.id, x.type, x.category, x.description, x.goal)"
                                    : " AND kz_may_be_found(x.id, x.type, x.category, x.description, NULL)";
}

// The text just above every text that begins with `to`, when `to` is seven
// ASCII characters (every month is): a date whose first seven characters
// are at most `to` is below it, so the ignored rows' months can be bounded
// on the date index. None for any other text, which is bounded by its
// first seven characters alone.
std::optional<std::string> text_above(std::string_view to) {
    if (to.size() != 7) return std::nullopt;
    for (const char c : to) {
        if (static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
    }
    std::string above(to);
    above.back() = static_cast<char>(above.back() + 1);
    return above;
}

// The list's conditions joined with AND. For the ignored rows the month is
// the date's first seven characters; a date is never below its own first
// characters, so "t.date >= ?1" keeps every row the month's bound keeps,
// and lets the date index skip the older rows.
std::string list_condition(const RowList& list, std::string_view extra) {
    std::vector<std::string_view> parts;
    if (list.staged) {
        if (list.from) parts.push_back("x.monthYear >= ?1");
        if (list.to) parts.push_back("x.monthYear <= ?2");
    } else {
        parts.push_back(kIgnoredCondition);
        if (list.from) parts.push_back("substr(t.date, 1, 7) >= ?1 AND t.date >= ?1");
        if (list.to) parts.push_back("substr(t.date, 1, 7) <= ?2");
        if (list.to && text_above(*list.to)) parts.push_back("t.date < ?3");
    }
    if (!list.prefilter.empty()) parts.push_back(list.prefilter);
    if (!extra.empty()) parts.push_back(extra);
    if (parts.empty()) return {};
    return fmt::format(" WHERE {}", fmt::join(parts, " AND "));
}

ListQuery list_query(const RowList& list) {
    std::string condition = list_condition(list, {});
    if (!list.staged) {
        // The few rows a search's condition keeps are sorted once found: walking
        // the date index would look up every stored row out of its place. Rows
        // of one date and description then come as the index walk gives them,
        // newest stored first.
        std::string select(kIgnoredRowsQuery);
        std::string_view order = " ORDER BY t.date DESC, t.description";
        if (!list.prefilter.empty()) {
            select.replace(select.find(kIgnoredFrom), kIgnoredFrom.size(), kIgnoredScan);
            order = " ORDER BY t.date DESC, t.description, t.id DESC";
        }
        return {std::move(select), condition, "t.date", order, list_rows_clause(list)};
    }
    const Table table = *list.staged;
    if (list.search && list.candidates) {
        return {fmt::format("{}{}", staged_query(table), staged_table(table)), condition, "x.monthYear",
                " ORDER BY x.monthYear DESC, x.type, x.category, x.description", list_rows_clause(list),
                may_be_found_condition(table)};
    }
    return {fmt::format("{}{}{}{}", staged_query(table), kSourceColumns, staged_table(table), kSourceJoin), condition,
            "x.monthYear", " ORDER BY x.monthYear DESC, x.type, x.category, x.description", list_rows_clause(list)};
}

std::string list_sql(const ListQuery& query, bool in_range) {
    std::string sql = query.select;
    sql += query.condition.empty() ? " WHERE 1" : query.condition;
    if (in_range) fmt::format_to(std::back_inserter(sql), " AND {} BETWEEN ?4 AND ?5", query.key);
    sql += query.found;
    sql += query.order;
    return sql;
}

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

using StatementMonths = std::unordered_map<std::int64_t, std::string>;

// Rows of the date index walked for the statements' months before the walk
// gives way to grouping every row.
constexpr int kMonthWalkRows = 2048;

// The month of each statement from its rows newest first, down the date
// index: the first row seen of a statement is its latest, and the
// statements of a store that is kept up to date all have rows among the
// newest few. None when the walk has gone kMonthWalkRows rows without
// meeting every statement (one far older than the rest, one without rows).
DbResult<std::optional<StatementMonths>> walk_statement_months(Connection& connection) {
    std::unordered_set<std::int64_t> statements;
    {
        auto ids = TRY(connection.prepare("SELECT id FROM statements"));
        while (TRY(ids.step())) statements.insert(TRY(ids.integer(0)));
    }
    StatementMonths months;
    auto walk = TRY(connection.prepare("SELECT statement_id, substr(date, 1, 7) FROM transactions ORDER BY date DESC"));
    for (int walked = 0; months.size() < statements.size(); ++walked) {
        if (!TRY(walk.step())) return std::optional<StatementMonths>(std::move(months));
        if (walked == kMonthWalkRows) return std::optional<StatementMonths>{};
        const auto id = TRY(walk.integer(0));
        if (statements.contains(id) && !months.contains(id)) months.emplace(id, TRY(walk.text(1)));
    }
    return std::optional<StatementMonths>(std::move(months));
}

// Grouping every row costs a pass over the whole store, tens of
// milliseconds for each list asked for; the walk above mostly spares it.
DbResult<StatementMonths> load_statement_months(Connection& connection) {
    if (auto walked = TRY(walk_statement_months(connection))) return std::move(*walked);
    StatementMonths months;
    auto statement = TRY(connection.prepare(kStatementMonthQuery));
    while (TRY(statement.step())) {
        const auto id = TRY(statement.integer(0));
        months.insert_or_assign(id, TRY(statement.text(1)));
    }
    return months;
}

void assign(std::string& to, std::string_view from) { to.assign(from.data(), from.size()); }

void assign(std::optional<std::string>& to, std::optional<std::string_view> from) {
    if (!from) {
        to.reset();
    } else if (to) {
        assign(*to, *from);
    } else {
        to.emplace(*from);
    }
}

// The joined source columns from `first` on, into `row.source`; none when
// the row has no statement row (or that row no statement). Every field is
// set, so a row reused from the one before keeps nothing of it.
DbResult<void> read_joined_source(const Statement& s, int first, const StatementDetails& details, ExportRow& row) {
    if (s.is_null(first)) {
        row.source.reset();
        return {};
    }
    const auto statement_id = TRY(s.integer(first));
    const auto file_name = TRY(s.text_view(first + 1));
    const auto rule = TRY(s.optional_text_view(first + 2));
    const auto text = TRY(s.text_view(first + 3));
    const auto month = details.months.find(statement_id);
    if (month == details.months.end()) {
        row.source.reset();
        return {};
    }
    ExportRowSource& source = row.source ? *row.source : row.source.emplace();
    source.statement_id = statement_id;
    assign(source.file_name, file_name);
    assign(source.rule, rule);
    assign(source.text, text);
    assign(source.month, month->second);
    assign(source.date, TRY(s.text_view(first + 4)));
    source.bank = bank_from_file_name(source.file_name);
    const auto number = details.numbers.find(source.statement_id);
    if (number != details.numbers.end()) {
        assign(source.account, std::optional<std::string_view>(number->second));
    } else {
        source.account.reset();
    }
    return {};
}

DbResult<void> read_staged_fields(const Statement& s, ExportRow& row) {
    assign(row.source_id, TRY(s.text_view(0)));
    row.type = kvr_row_type_label(TRY(s.text_view(1)));
    assign(row.category, TRY(s.text_view(2)));
    assign(row.description, TRY(s.text_view(3)));
    row.amount = TRY(s.number(4));
    assign(row.month_year, TRY(s.text_view(5)));
    row.is_emergency_fund = TRY(s.integer(6)) != 0;
    assign(row.goal, TRY(s.optional_text_view(7)));
    assign(row.account, TRY(s.optional_text_view(8)));
    return {};
}

DbResult<void> read_staged_row(const Statement& s, const StatementDetails& details, ExportRow& row) {
    TRY(read_staged_fields(s, row));
    return read_joined_source(s, kStagedSourceColumn, details, row);
}

constexpr const char* kSourceByUuid =
    "SELECT s.id, s.file_name, t.rule, t.description, t.date FROM transactions t\n"
    "    LEFT JOIN statements s ON s.id = t.statement_id WHERE t.uuid = ?1";

// A staged list's search with its candidates: the table's rows that may be
// found (kMayBeFound), in the list's order, each with its statement row
// looked up as the join would find it.
class CandidateReader {
public:
    CandidateReader(Connection& connection, const StatementDetails& details)
        : connection_(connection), details_(details) {}

    DbResult<void> read(const Statement& s, ExportRow& row) {
        TRY(read_staged_fields(s, row));
        if (!lookup_) lookup_.emplace(TRY(connection_.prepare(kSourceByUuid)));
        lookup_->reset();
        TRY(lookup_->bind(1, std::string_view(row.source_id)));
        if (TRY(lookup_->step())) return read_joined_source(*lookup_, 0, details_, row);
        row.source.reset();
        return {};
    }

private:
    Connection& connection_;
    const StatementDetails& details_;
    std::optional<Statement> lookup_;
};

DbResult<void> read_ignored_row(const Statement& s, const StatementDetails& details, ExportRow& row) {
    assign(row.source_id, TRY(s.text_view(0)));
    const bool balance_row = TRY(s.text_view(1)) == "balance";
    if (balance_row) {
        row.amount = TRY(s.optional_number(3)).value_or(0.0);
        row.type = "Balance";
    } else {
        row.amount = TRY(s.number(2));
        row.type = row.amount < 0 ? "Money out" : "Money in";
    }
    assign(row.category, TRY(s.text_view(4)));
    assign(row.description, TRY(s.text_view(5)));
    assign(row.month_year, TRY(s.text_view(6)));
    row.is_emergency_fund = false;
    row.goal.reset();
    row.account.reset();
    return read_joined_source(s, kIgnoredSourceColumn, details, row);
}

// A list of tens of thousands of rows is made once at its size: growing it
// moves every row again at each step.
DbResult<std::vector<ExportRow>> collect_rows(Connection& connection, const RowList& list) {
    const auto details = TRY(load_statement_details(connection));
    std::vector<ExportRow> rows;
    rows.reserve(TRY(count_list_rows(connection, list)));
    TRY(read_list_rows(connection, list, details, std::nullopt, [&](ExportRow& read) -> DbResult<void> {
        rows.push_back(std::move(read));
        return {};
    }));
    return rows;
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

std::string list_rows_clause(const RowList& list, std::string_view joins, std::string_view condition) {
    const std::string_view table = list.staged ? staged_table(*list.staged) : " FROM transactions t";
    return fmt::format("{}{}{}", table, joins, list_condition(list, condition));
}

DbResult<void> bind_list_months(Statement& statement, const RowList& list) {
    if (list.from) TRY(statement.bind(1, std::string_view(*list.from)));
    if (list.to) TRY(statement.bind(2, std::string_view(*list.to)));
    if (const auto above = list.to ? text_above(*list.to) : std::nullopt; above && !list.staged) {
        TRY(statement.bind(3, std::string_view(*above)));
    }
    if (!list.prefilter.empty()) TRY(statement.bind(kPrefilterTerm, std::string_view(list.search->term)));
    return {};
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

DbResult<StatementDetails> load_statement_details(Connection& connection) {
    return StatementDetails{TRY(load_account_numbers(connection)), TRY(load_statement_months(connection))};
}

DbResult<std::size_t> count_list_rows(Connection& connection, const RowList& list) {
    auto statement = TRY(connection.prepare(fmt::format("SELECT count(*){}", list_query(list).rows)));
    TRY(bind_list_months(statement, list));
    if (!TRY(statement.step())) return std::size_t{0};
    return static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(statement.integer(0))));
}

DbResult<std::optional<std::vector<ListKeyCount>>> list_key_counts(Connection& connection, const RowList& list) {
    const auto query = list_query(list);
    auto statement = TRY(connection.prepare(fmt::format("SELECT {0}, count(*){1} GROUP BY {0} ORDER BY {0} DESC",
                                                        query.key, query.rows)));
    TRY(bind_list_months(statement, list));
    std::vector<ListKeyCount> counts;
    while (TRY(statement.step())) {
        // A key that is no text orders apart from the texts (NULL last,
        // numbers after them): a range of texts would not hold it.
        const auto key = statement.text_view(0);
        if (!key) return std::optional<std::vector<ListKeyCount>>{};
        const auto rows = std::max<std::int64_t>(0, TRY(statement.integer(1)));
        counts.push_back({std::string(*key), static_cast<std::size_t>(rows)});
    }
    return std::optional<std::vector<ListKeyCount>>(std::move(counts));
}

DbResult<void> read_list_rows(Connection& connection, const RowList& list, const StatementDetails& details,
                              const std::optional<ListKeyRange>& range, const TakeRow& take) {
    const bool with_candidates = list.staged && list.search && list.candidates;
    if (with_candidates) TRY(make_may_be_found(connection, list.candidates.get()));
    // The function is made again without the candidates once the rows are
    // read and every statement that used it is done with (SQLite refuses
    // to change a function while a statement is running).
    const auto forget = [](Connection* made) { (void)make_may_be_found(*made, nullptr); };
    const std::unique_ptr<Connection, decltype(forget)> forgotten(with_candidates ? &connection : nullptr, forget);
    std::optional<CandidateReader> candidates;
    if (with_candidates) candidates.emplace(connection, details);
    auto statement = TRY(connection.prepare(list_sql(list_query(list), range.has_value())));
    TRY(bind_list_months(statement, list));
    if (range) {
        TRY(statement.bind(4, std::string_view(range->oldest)));
        TRY(statement.bind(5, std::string_view(range->newest)));
    }
    const auto read = list.staged ? read_staged_row : read_ignored_row;
    std::optional<RowMatcher> matcher;
    if (list.search) matcher.emplace(*list.search, search_kind_label(list.staged));
    std::size_t taken = 0;
    ExportRow row;
    while (TRY(statement.step())) {
        if (candidates) {
            TRY(candidates->read(statement, row));
        } else {
            TRY(read(statement, details, row));
        }
        if (matcher && !matcher->matches(row)) continue;
        // Hashed only for the rows taken: a search passes over many more.
        row.id = kvr_row_id(row.source_id);
        TRY(take(row));
        if (list.limit && ++taken >= *list.limit) break;
    }
    return {};
}

DbResult<std::vector<ExportRow>> load_staged_rows(Connection& connection, Table table) {
    return collect_rows(connection, RowList::of(table));
}

DbResult<std::vector<ExportRow>> load_ignored_rows(Connection& connection) {
    return collect_rows(connection, RowList::ignored());
}

}  // namespace kz
