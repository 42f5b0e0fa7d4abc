#include "store/queries.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>

namespace kz {

namespace {

// The texts of one column that repeats a few values: a text equal to the
// previous row's is that row's view, any other is shared through the arena,
// so that a run of equal texts costs no lookup.
class SharedColumn {
public:
    std::string_view keep(TextArena& texts, std::string_view text) {
        if (!held_ || last_ != text) {
            last_ = texts.keep_shared(text);
            held_ = true;
        }
        return last_;
    }
    std::optional<std::string_view> keep_optional(TextArena& texts, std::optional<std::string_view> text) {
        if (!text) return std::nullopt;
        return keep(texts, *text);
    }

private:
    std::string_view last_;
    bool held_ = false;
};

// Reads result rows of the columns below into one StoredRows.
class StoredRowReader {
public:
    explicit StoredRowReader(StoredRows& out) : out_(out) { seqs_.reserve(out.rows.capacity()); }

    DbResult<void> read(const Statement& row) {
        StoredTransaction t;
        TextArena& texts = out_.texts;
        t.id = TRY(row.integer(0));
        t.uuid = texts.keep(TRY(row.text_view(1)));
        t.date = columns_[0].keep(texts, TRY(row.text_view(2)));
        t.description = texts.keep(TRY(row.text_view(3)));
        t.amount = TRY(row.number(4));
        t.file_name = columns_[1].keep(texts, TRY(row.text_view(5)));
        t.plugin = columns_[2].keep(texts, TRY(row.text_view(6)));
        t.kind = columns_[3].keep_optional(texts, TRY(row.optional_text_view(7)));
        t.type = columns_[4].keep_optional(texts, TRY(row.optional_text_view(8)));
        t.category = columns_[5].keep_optional(texts, TRY(row.optional_text_view(9)));
        t.subcategory = columns_[6].keep_optional(texts, TRY(row.optional_text_view(10)));
        t.rule = columns_[7].keep_optional(texts, TRY(row.optional_text_view(11)));
        t.row_type = row_type_of_text(TRY(row.text_view(12)));
        t.balance = TRY(row.optional_number(13));
        out_.rows.push_back(t);
        seqs_.push_back(TRY(row.integer(14)));
        return {};
    }

    // Newest date first, then by file name, then by sequence; rows equal in
    // all three keep the order of the date index read backwards, newest
    // stored first. Sorting here costs a fraction of what the engine spends
    // visiting the rows in the date index's order, one table lookup each.
    void put_in_order() {
        auto& rows = out_.rows;
        std::vector<std::uint32_t> order(rows.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const StoredTransaction& x = rows[a];
            const StoredTransaction& y = rows[b];
            if (x.date != y.date) return x.date > y.date;
            if (x.file_name != y.file_name) return x.file_name < y.file_name;
            if (seqs_[a] != seqs_[b]) return seqs_[a] < seqs_[b];
            return x.id > y.id;
        });
        // Each row moves once, along the cycles of the permutation: a second
        // array of rows would cost a store's worth of fresh memory.
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (order[start] == start) continue;
            const StoredTransaction held = rows[start];
            std::size_t at = start;
            while (order[at] != start) {
                const std::size_t from = order[at];
                rows[at] = rows[from];
                order[at] = static_cast<std::uint32_t>(at);
                at = from;
            }
            rows[at] = held;
            order[at] = static_cast<std::uint32_t>(at);
        }
    }

private:
    StoredRows& out_;
    std::array<SharedColumn, 8> columns_;
    std::vector<std::int64_t> seqs_;
};

// Row positions by identity, in one open-addressed table of indices: a
// store's worth of identities costs one allocation, not one per entry.
class IdentityIndex {
public:
    explicit IdentityIndex(const StoredRows& rows) : rows_(rows) {
        std::size_t size = 16;
        while (size < 2 * rows.size()) size *= 2;
        slots_.assign(size, kEmpty);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::size_t slot = first_slot(rows[i].uuid);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = static_cast<std::uint32_t>(i);
        }
    }

    std::optional<std::size_t> find(std::string_view uuid) const {
        for (std::size_t slot = first_slot(uuid); slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1)) {
            if (rows_[slots_[slot]].uuid == uuid) return slots_[slot];
        }
        return std::nullopt;
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::size_t first_slot(std::string_view uuid) const {
        return std::hash<std::string_view>{}(uuid) & (slots_.size() - 1);
    }

    const StoredRows& rows_;
    std::vector<std::uint32_t> slots_;
};

DbResult<StoredStatement> read_stored_statement(const Statement& row) {
    return StoredStatement{
        .id = TRY(row.integer(0)),
        .month = TRY(row.text(1)),
        .file_name = TRY(row.text(2)),
        .file_path = TRY(row.text(3)),
        .plugin = TRY(row.text(4)),
        .rows = TRY(row.integer(5)),
    };
}

}  // namespace

const StoredTransaction& StoredRows::add(const StoredTransaction& row) {
    StoredTransaction copy = row;
    copy.uuid = texts.keep(row.uuid);
    copy.date = texts.keep_shared(row.date);
    copy.description = texts.keep(row.description);
    copy.file_name = texts.keep_shared(row.file_name);
    copy.plugin = texts.keep_shared(row.plugin);
    for (auto field : {&StoredTransaction::kind, &StoredTransaction::type, &StoredTransaction::category,
                       &StoredTransaction::subcategory, &StoredTransaction::rule, &StoredTransaction::staged_month}) {
        if (row.*field) copy.*field = texts.keep_shared(*(row.*field));
    }
    return rows.emplace_back(copy);
}

DbResult<StoredRows> load_transactions(Connection& connection, const std::optional<std::string>& statement_identity) {
    // Two texts rather than "?1 IS NULL OR ...": the planner can only use the
    // statement's indexes when the condition is plain, and classifying one
    // statement must not walk every stored row.
    constexpr const char* kColumns =
        "SELECT t.id, t.uuid, t.date, t.description, t.amount, s.file_name, s.plugin, t.kind, "
        "t.type, t.category, t.subcategory, t.rule, t.row_type, t.balance, t.seq "
        "FROM transactions t JOIN statements s ON s.id = t.statement_id";
    StoredRows rows;
    if (!statement_identity) {
        // Sized once: growing a store's worth of records would copy them
        // over and over.
        auto count = TRY(connection.prepare("SELECT COUNT(*) FROM transactions"));
        if (TRY(count.step())) rows.rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(count.integer(0)))));
    }
    auto select = TRY(connection.prepare(statement_identity ? std::string(kColumns) + " WHERE s.file_hash = ?1"
                                                            : std::string(kColumns)));
    if (statement_identity) TRY(select.bind(1, std::string_view(*statement_identity)));
    StoredRowReader reader(rows);
    while (TRY(select.step())) TRY(reader.read(select));
    reader.put_in_order();
    return rows;
}

DbResult<void> load_staged_months(Connection& connection, StoredRows& rows) {
    auto select = TRY(connection.prepare(
        "SELECT id, monthYear FROM income UNION ALL SELECT id, monthYear FROM expenses"));
    const IdentityIndex index(rows);
    SharedColumn months;
    while (TRY(select.step())) {
        const auto position = index.find(TRY(select.text_view(0)));
        if (position) rows.rows[*position].staged_month = months.keep(rows.texts, TRY(select.text_view(1)));
    }
    return {};
}

DbResult<std::vector<StoredStatement>> list_stored_statements(Connection& connection) {
    auto select = TRY(connection.prepare(
        "SELECT s.id, substr(MAX(t.date), 1, 7), s.file_name, s.file_path, s.plugin, COUNT(t.id) "
        "FROM statements s JOIN transactions t ON t.statement_id = s.id "
        "GROUP BY s.id ORDER BY 2 DESC, s.file_name"));
    std::vector<StoredStatement> statements;
    while (TRY(select.step())) statements.push_back(TRY(read_stored_statement(select)));
    return statements;
}

DbResult<std::int64_t> count_statements_by_plugin(Connection& connection, std::string_view plugin) {
    auto select = TRY(connection.prepare("SELECT COUNT(*) FROM statements WHERE plugin = ?1"));
    TRY(select.bind(1, plugin));
    TRY(select.step());
    return TRY(select.integer(0));
}

DbResult<std::vector<std::string>> load_unclassified_months(Connection& connection) {
    auto select = TRY(connection.prepare(
        "SELECT substr(date, 1, 7) FROM transactions WHERE kind IS NULL AND row_type = 'transaction'"));
    std::vector<std::string> months;
    while (TRY(select.step())) months.push_back(TRY(select.text(0)));
    return months;
}

}  // namespace kz
