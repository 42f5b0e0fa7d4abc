#include "store/queries.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <thread>

#include "app/ordered_work.h"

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

// Load order: newest date first, then by file name, then by sequence; rows
// equal in all three keep the order of the date index read backwards, newest
// stored first.
bool comes_before(const StoredTransaction& x, std::int64_t x_seq, const StoredTransaction& y, std::int64_t y_seq) {
    if (x.date != y.date) return x.date > y.date;
    if (x.file_name != y.file_name) return x.file_name < y.file_name;
    if (x_seq != y_seq) return x_seq < y_seq;
    return x.id > y.id;
}

// The file name and plugin of each statement by its id, looked up for each
// row rather than joined: the join costs the engine a search of the
// statements table for every row, nearly as much as reading the row.
class StatementNames {
public:
    struct Names {
        std::int64_t id = 0;
        std::string file_name;
        std::string plugin;
    };

    static DbResult<StatementNames> read(Connection& connection) {
        StatementNames names;
        auto select = TRY(connection.prepare("SELECT id, file_name, plugin FROM statements ORDER BY id"));
        while (TRY(select.step())) {
            names.names_.push_back(Names{TRY(select.integer(0)), TRY(select.text(1)), TRY(select.text(2))});
        }
        return names;
    }

    const Names* find(std::int64_t id) const {
        const auto at = std::lower_bound(names_.begin(), names_.end(), id,
                                         [](const Names& names, std::int64_t wanted) { return names.id < wanted; });
        return at != names_.end() && at->id == id ? &*at : nullptr;
    }

private:
    std::vector<Names> names_;  // ascending id
};

// Reads result rows of kColumns into one StoredRows.
class StoredRowReader {
public:
    StoredRowReader(StoredRows& out, const StatementNames& statements) : out_(out), statements_(statements) {
        seqs_.reserve(out.rows.capacity());
    }

    DbResult<void> read(const Statement& row) {
        // Rows of one statement come one after another, so its names are
        // looked up once a run. A row of no statement is left out, as the
        // join would leave it.
        const std::int64_t statement = TRY(row.integer(5));
        if (!statement_ || statement_->id != statement) {
            statement_ = statements_.find(statement);
            if (!statement_) return {};
            file_name_ = out_.texts.keep_shared(statement_->file_name);
            plugin_ = out_.texts.keep_shared(statement_->plugin);
        }
        StoredTransaction t;
        TextArena& texts = out_.texts;
        t.id = TRY(row.integer(0));
        t.uuid = texts.keep(TRY(row.text_view(1)));
        t.date = columns_[0].keep(texts, TRY(row.text_view(2)));
        t.description = texts.keep(TRY(row.text_view(3)));
        t.amount = TRY(row.number(4));
        t.file_name = file_name_;
        t.plugin = plugin_;
        t.kind = columns_[1].keep_optional(texts, TRY(row.optional_text_view(6)));
        t.type = columns_[2].keep_optional(texts, TRY(row.optional_text_view(7)));
        t.category = columns_[3].keep_optional(texts, TRY(row.optional_text_view(8)));
        t.subcategory = columns_[4].keep_optional(texts, TRY(row.optional_text_view(9)));
        t.rule = columns_[5].keep_optional(texts, TRY(row.optional_text_view(10)));
        t.row_type = row_type_of_text(TRY(row.text_view(11)));
        t.balance = TRY(row.optional_number(12));
        out_.rows.push_back(t);
        seqs_.push_back(TRY(row.integer(13)));
        return {};
    }

    // Puts the rows in load order (see comes_before). Sorting here costs a
    // fraction of what the engine spends visiting the rows in the date
    // index's order, one table lookup each.
    void put_in_order() {
        auto& rows = out_.rows;
        std::vector<std::uint32_t> order(rows.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return comes_before(rows[a], seqs_[a], rows[b], seqs_[b]);
        });
        // Each row moves once, along the cycles of the permutation: a second
        // array of rows would cost a store's worth of fresh memory.
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (order[start] == start) continue;
            const StoredTransaction held = rows[start];
            const std::int64_t held_seq = seqs_[start];
            std::size_t at = start;
            while (order[at] != start) {
                const std::size_t from = order[at];
                rows[at] = rows[from];
                seqs_[at] = seqs_[from];
                order[at] = static_cast<std::uint32_t>(at);
                at = from;
            }
            rows[at] = held;
            seqs_[at] = held_seq;
            order[at] = static_cast<std::uint32_t>(at);
        }
    }

    // The rows' sequence numbers, in the order of the rows as read (before
    // put_in_order) or in load order (after).
    std::vector<std::int64_t> take_seqs() { return std::move(seqs_); }

private:
    StoredRows& out_;
    const StatementNames& statements_;
    const StatementNames::Names* statement_ = nullptr;
    std::string_view file_name_;
    std::string_view plugin_;
    std::array<SharedColumn, 6> columns_;
    std::vector<std::int64_t> seqs_;
};

// The staged months by row identity, in one open-addressed table of
// indices: a store's worth of entries costs a few allocations, not one per
// entry. An identity staged twice keeps its last month (the expenses entry
// over the income one).
class StagedMonths {
public:
    explicit StagedMonths(std::size_t expected) {
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;
        slots_.assign(size, kEmpty);
        entries_.reserve(expected);
    }

    void add(std::string_view uuid, std::string_view month) {
        const std::size_t hash = std::hash<std::string_view>{}(uuid);
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        std::size_t slot = hash & (slots_.size() - 1);
        for (; slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1)) {
            Entry& entry = entries_[slots_[slot]];
            if (entry.hash == hash && entry.uuid == uuid) {
                entry.month = months_.keep(texts_, month);
                return;
            }
        }
        slots_[slot] = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(Entry{hash, texts_.keep(uuid), months_.keep(texts_, month)});
    }

    std::optional<std::string_view> find(std::string_view uuid) const {
        if (entries_.empty()) return std::nullopt;
        const std::size_t hash = std::hash<std::string_view>{}(uuid);
        for (std::size_t slot = hash & (slots_.size() - 1); slots_[slot] != kEmpty;
             slot = (slot + 1) & (slots_.size() - 1)) {
            const Entry& entry = entries_[slots_[slot]];
            if (entry.hash == hash && entry.uuid == uuid) return entry.month;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        std::size_t hash;
        std::string_view uuid;
        std::string_view month;
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    void grow() {
        slots_.assign(slots_.size() * 2, kEmpty);
        for (std::uint32_t i = 0; i < entries_.size(); ++i) {
            std::size_t slot = entries_[i].hash & (slots_.size() - 1);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = i;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
    TextArena texts_;
    SharedColumn months_;
};

constexpr const char* kColumns =
    "SELECT t.id, t.uuid, t.date, t.description, t.amount, t.statement_id, t.kind, "
    "t.type, t.category, t.subcategory, t.rule, t.row_type, t.balance, t.seq FROM transactions t";

// The rows `sql` (kColumns with a condition) selects, in load order, into
// `rows`; their sequence numbers, in the same order, into `seqs` when asked.
template <typename Bind>
DbResult<void> read_rows(Connection& connection, const StatementNames& statements, const std::string& sql,
                         StoredRows& rows, const Bind& bind, std::vector<std::int64_t>* seqs = nullptr) {
    auto select = TRY(connection.prepare(sql));
    TRY(bind(select));
    StoredRowReader reader(rows, statements);
    while (TRY(select.step())) TRY(reader.read(select));
    reader.put_in_order();
    if (seqs) *seqs = reader.take_seqs();
    return {};
}

DbResult<std::size_t> count_stored_rows(Connection& connection) {
    auto count = TRY(connection.prepare("SELECT COUNT(*) FROM transactions"));
    TRY(count.step());
    return static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(count.integer(0))));
}

// Several reads on one connection that see one state of the store: a read
// transaction around them, unless the connection is inside a transaction
// already (which does the same).
class ReadTogether {
public:
    explicit ReadTogether(Connection& connection) : connection_(connection) {}
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;
    ~ReadTogether() {
        if (begun_) (void)connection_.execute_batch("COMMIT");
    }

    DbResult<void> begin() {
        if (connection_.in_transaction()) return {};
        TRY(connection_.execute_batch("BEGIN"));
        begun_ = true;
        return {};
    }

private:
    Connection& connection_;
    bool begun_ = false;
};

// Rows of one range of row ids, read on a connection of their own.
struct RowPart {
    std::int64_t first = 0;
    std::int64_t last = 0;
    StoredRows rows;
    std::vector<std::int64_t> seqs;
    DbResult<void> read = {};
};

DbResult<void> read_part(Connection& connection, const StatementNames& statements, RowPart& part,
                         std::size_t rows_stored) {
    // Room for every row the range can hold, but never more than the store
    // holds: the memory is only touched as rows fill it.
    const auto range = static_cast<std::uint64_t>(part.last - part.first) + 1;
    part.rows.rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(range, rows_stored)));
    return read_rows(
        connection, statements, std::string(kColumns) + " WHERE t.id BETWEEN ?1 AND ?2", part.rows,
        [&](Statement& select) -> DbResult<void> {
            TRY(select.bind(1, part.first));
            return select.bind(2, part.last);
        },
        &part.seqs);
}

// The parts, each in load order, merged into one set in load order.
StoredRows merge_parts(std::vector<RowPart>& parts, std::size_t rows_read) {
    StoredRows merged;
    merged.rows.reserve(rows_read);
    std::vector<std::size_t> next(parts.size(), 0);
    while (true) {
        std::size_t best = parts.size();
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (next[k] == parts[k].rows.size()) continue;
            if (best == parts.size() || comes_before(parts[k].rows[next[k]], parts[k].seqs[next[k]],
                                                     parts[best].rows[next[best]], parts[best].seqs[next[best]])) {
                best = k;
            }
        }
        if (best == parts.size()) break;
        merged.rows.push_back(parts[best].rows[next[best]++]);
    }
    for (RowPart& part : parts) merged.texts.absorb(std::move(part.rows.texts));
    return merged;
}

// Reading a whole store is mostly the engine's own work on each row; split
// into ranges of row ids it runs on several connections at once. Beyond a
// few readers the merge and the memory traffic cost what more would save.
constexpr std::size_t kRowsPerReader = 16384;
constexpr unsigned kMostReaders = 4;

// Every stored row in load order, read in `readers` ranges of row ids beside
// `connection`; none when `connection` is inside a transaction (other
// connections would not see its writes), or when anything went wrong or a
// commit landed while the parts were read (they could then hold different
// states of the store): the caller then reads in one go, and reports that
// read's failure.
std::optional<StoredRows> read_in_parts(Connection& connection, std::size_t rows_stored, unsigned readers) {
    if (readers < 2 || connection.in_transaction()) return std::nullopt;
    // Each statement is done with before the parts are read: one left
    // stepping would hold the connection's view of the store, and the
    // version check below would then never see a commit.
    const auto version = data_version(connection);
    if (!version) return std::nullopt;
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    {
        auto bounds = connection.prepare(
            "SELECT (SELECT MIN(id) FROM transactions), (SELECT MAX(id) FROM transactions)");
        if (!bounds || !bounds->step().value_or(false) || bounds->is_null(0) || bounds->is_null(1)) return std::nullopt;
        lowest = *bounds->integer(0);
        highest = *bounds->integer(1);
    }
    if (highest < lowest) return std::nullopt;
    const auto statements = StatementNames::read(connection);
    if (!statements) return std::nullopt;

    // Equal ranges of ids, the last one to the end; computed in unsigned
    // arithmetic, which cannot overflow.
    const std::uint64_t step = (static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest)) / readers;
    std::vector<RowPart> parts(readers);
    const auto start_of = [&](unsigned k) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + step * k);
    };
    for (unsigned k = 0; k < readers; ++k) {
        parts[k].first = start_of(k);
        parts[k].last = k + 1 == readers ? highest : start_of(k + 1) - 1;
    }
    std::vector<Connection> beside;
    for (unsigned k = 1; k < readers; ++k) {
        auto reader = open_reader_beside(connection);
        if (!reader) return std::nullopt;
        beside.push_back(std::move(*reader));
    }
    {
        std::vector<std::jthread> others;
        for (unsigned k = 1; k < readers; ++k) {
            others.emplace_back(
                [&, k] { parts[k].read = read_part(beside[k - 1], *statements, parts[k], rows_stored); });
        }
        parts[0].read = read_part(connection, *statements, parts[0], rows_stored);
    }  // joined here
    std::size_t rows_read = 0;
    for (const RowPart& part : parts) {
        if (!part.read) return std::nullopt;
        rows_read += part.rows.size();
    }
    const auto after = data_version(connection);
    if (!after || *after != *version) return std::nullopt;
    return merge_parts(parts, rows_read);
}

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
    if (!statement_identity) {
        const std::size_t rows_stored = TRY(count_stored_rows(connection));
        // Split only where the split pays for the threads and the merge.
        const auto readers = static_cast<unsigned>(
            std::min<std::size_t>({worker_count(), kMostReaders, rows_stored / kRowsPerReader}));
        if (auto in_parts = read_in_parts(connection, rows_stored, readers)) return std::move(*in_parts);
    }
    // The statements and their rows as one state of the store.
    ReadTogether together(connection);
    TRY(together.begin());
    const StatementNames statements = TRY(StatementNames::read(connection));
    StoredRows rows;
    if (statement_identity) {
        // Two texts rather than "?1 IS NULL OR ...": the planner can only use
        // the statement's indexes when the condition is plain, and
        // classifying one statement must not walk every stored row.
        TRY(read_rows(connection, statements,
                      std::string(kColumns) + " WHERE t.statement_id IN (SELECT id FROM statements WHERE file_hash = ?1)",
                      rows, [&](Statement& select) { return select.bind(1, std::string_view(*statement_identity)); }));
        return rows;
    }
    // Sized once: growing a store's worth of records would copy them over
    // and over.
    rows.rows.reserve(TRY(count_stored_rows(connection)));
    TRY(read_rows(connection, statements, kColumns, rows, [](Statement&) -> DbResult<void> { return {}; }));
    return rows;
}

std::optional<StoredRows> load_all_transactions_in_parts(Connection& connection, unsigned readers) {
    const auto rows_stored = count_stored_rows(connection);
    if (!rows_stored) return std::nullopt;
    return read_in_parts(connection, *rows_stored, readers);
}

DbResult<void> load_staged_months(Connection& connection, StoredRows& rows) {
    // The entries (far fewer than the rows) are gathered first and each row
    // then looked up in them in order: indexing every row instead would touch
    // the whole store's records twice, in no order.
    std::size_t expected = 0;
    {
        auto count = TRY(connection.prepare("SELECT (SELECT COUNT(*) FROM income) + (SELECT COUNT(*) FROM expenses)"));
        if (TRY(count.step())) expected = static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(count.integer(0))));
    }
    StagedMonths months(expected);
    {
        auto select = TRY(connection.prepare(
            "SELECT id, monthYear FROM income UNION ALL SELECT id, monthYear FROM expenses"));
        while (TRY(select.step())) months.add(TRY(select.text_view(0)), TRY(select.text_view(1)));
    }
    SharedColumn kept;
    for (StoredTransaction& row : rows.rows) {
        if (const auto month = months.find(row.uuid)) row.staged_month = kept.keep(rows.texts, *month);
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
