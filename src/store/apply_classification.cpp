#include "store/apply_classification.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/ordered_work.h"
#include "rules/prefilter.h"
#include "store/queries.h"

namespace kz {
namespace {

constexpr const char* kUpdate =
    "UPDATE transactions SET kind = ?2, type = ?3, category = ?4, subcategory = ?5, rule = ?6 WHERE id = ?1";
constexpr const char* kDeleteIncome = "DELETE FROM income WHERE id = ?1";
constexpr const char* kDeleteExpense = "DELETE FROM expenses WHERE id = ?1";
constexpr const char* kInsertIncome =
    "INSERT INTO income (id, type, category, description, amount, monthYear) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kInsertExpense =
    "INSERT INTO expenses (id, type, category, description, amount, monthYear) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kDeleteNetworth = "DELETE FROM networth WHERE id = ?1";
constexpr const char* kUpsertNetworth =
    "INSERT INTO networth (id, type, category, description, amount, monthYear, isEmergencyFund, goal, account)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "             ON CONFLICT(id) DO UPDATE SET type = excluded.type, category = excluded.category,\n"
    "                 description = excluded.description, amount = excluded.amount, monthYear = excluded.monthYear,\n"
    "                 isEmergencyFund = excluded.isEmergencyFund, goal = excluded.goal, goalSetByHand = 0,\n"
    "                 account = excluded.account";

struct Statements {
    CachedStatement update, delete_income, delete_expense, insert_income, insert_expense, delete_networth, upsert_networth;
};

DbResult<Statements> prepare_all(Connection& c) {
    auto prepare = [&](const char* sql) { return c.prepare_cached(sql); };
    auto update = TRY(prepare(kUpdate));
    auto delete_income = TRY(prepare(kDeleteIncome));
    auto delete_expense = TRY(prepare(kDeleteExpense));
    auto insert_income = TRY(prepare(kInsertIncome));
    auto insert_expense = TRY(prepare(kInsertExpense));
    auto delete_networth = TRY(prepare(kDeleteNetworth));
    auto upsert_networth = TRY(prepare(kUpsertNetworth));
    return Statements{std::move(update), std::move(delete_income), std::move(delete_expense),
                      std::move(insert_income), std::move(insert_expense), std::move(delete_networth),
                      std::move(upsert_networth)};
}

DbResult<void> run_with_uuid(Statement& s, std::string_view uuid) {
    s.reset();
    TRY(s.bind(1, uuid));
    return s.run();
}

DbResult<void> stage_income_or_expense(Statement& s, const StoredTransaction& row, const Classification& c,
                                       const std::string& description, const std::string& month) {
    s.reset();
    TRY(s.bind(1, row.uuid));
    TRY(s.bind(2, std::string_view(c.type.value_or(""))));
    TRY(s.bind(3, std::string_view(c.category.value_or(""))));
    TRY(s.bind(4, std::string_view(description)));
    TRY(s.bind(5, rounded_cents(row.amount)));
    TRY(s.bind(6, std::string_view(month)));
    return s.run();
}

DbResult<void> stage_networth(Statement& s, const StoredTransaction& row, const Classification& c,
                              const std::string& description, const std::string& month) {
    s.reset();
    TRY(s.bind(1, row.uuid));
    TRY(s.bind(2, std::string_view(c.kind == Kind::Asset ? "asset" : "liability")));
    TRY(s.bind(3, std::string_view(c.category.value_or(""))));
    TRY(s.bind(4, std::string_view(description)));
    TRY(s.bind(5, row.balance ? rounded_cents(*row.balance) : 0.0));
    TRY(s.bind(6, std::string_view(month)));
    TRY(s.bind(7, static_cast<std::int64_t>(c.is_emergency_fund ? 1 : 0)));
    TRY(s.bind(8, c.goal));
    TRY(s.bind(9, c.account));
    return s.run();
}

bool same_as_stored(const StoredTransaction& row, const Classification* c) {
    if (!c) return !row.kind && !row.type && !row.category && !row.subcategory && !row.rule;
    return row.kind == word_of(c->kind) && row.type == c->type && row.category == c->category &&
           row.subcategory == c->subcategory && row.rule == c->rule;
}

DbResult<void> write_classification(Statements& st, const StoredTransaction& row, const Classification* c) {
    st.update->reset();
    TRY(st.update->bind(1, row.id));
    if (c) {
        TRY(st.update->bind(2, word_of(c->kind)));
        TRY(st.update->bind(3, c->type));
        TRY(st.update->bind(4, c->category));
        TRY(st.update->bind(5, c->subcategory));
        TRY(st.update->bind(6, std::string_view(c->rule)));
    } else {
        for (int i = 2; i <= 6; ++i) TRY(st.update->bind(i, std::nullopt));
    }
    return st.update->run();
}

// The staged entry of a classified row; its income and expenses entries are
// already gone.
DbResult<void> stage(Statements& st, const StoredTransaction& row, const Classification& c,
                     ClassificationCounts& counts) {
    const std::string month = shift_month(month_of_date(row.date), c.month_shift);
    const std::string description = c.description ? *c.description : std::string(row.description);
    switch (c.kind) {
        case Kind::Income:
            TRY(stage_income_or_expense(*st.insert_income, row, c, description, month));
            ++counts.income;
            break;
        case Kind::Expense:
            TRY(stage_income_or_expense(*st.insert_expense, row, c, description, month));
            ++counts.expense;
            break;
        case Kind::Asset:
        case Kind::Liability:
            TRY(stage_networth(*st.upsert_networth, row, c, description, month));
            ++counts.networth;
            break;
        case Kind::Ignore:
            ++counts.ignored;
            break;
    }
    ++counts.categorised;
    return {};
}

// One row at a time: for the few rows of one statement.
DbResult<void> classify_one(Statements& st, const StoredTransaction& row, const std::optional<Classification>& c,
                            ClassificationCounts& counts) {
    TRY(write_classification(st, row, c ? &*c : nullptr));
    TRY(run_with_uuid(*st.delete_income, row.uuid));
    TRY(run_with_uuid(*st.delete_expense, row.uuid));
    if (!c) return run_with_uuid(*st.delete_networth, row.uuid);
    TRY(stage(st, row, *c, counts));
    if (c->kind != Kind::Asset && c->kind != Kind::Liability) TRY(run_with_uuid(*st.delete_networth, row.uuid));
    return {};
}

// The classifications of one part of the loaded rows: the rows a rule
// matched, in the loaded order, each with its classification.
struct ClassifiedPart {
    std::vector<std::uint32_t> rows;
    std::vector<Classification> found;
};

constexpr std::size_t kRowsPerPart = 1024;
// As for classify_rows: beyond two threads the shared matchers cost more
// than they give.
constexpr unsigned kMostClassifyingThreads = 2;

ClassifiedPart classify_part(const Classifier& classifier, const StoredRows& rows, std::size_t part) {
    ClassifiedPart classified;
    const std::size_t end = std::min(rows.size(), (part + 1) * kRowsPerPart);
    for (std::size_t i = part * kRowsPerPart; i < end; ++i) {
        auto c = classifier.classify(rows[i]);
        if (!c) continue;
        classified.rows.push_back(static_cast<std::uint32_t>(i));
        classified.found.push_back(std::move(*c));
    }
    return classified;
}

// One part's rows whose classification changes, in the order they are
// stored in rather than the order they were read in: each page of the table
// is then visited once, not once per row on it. Then the part's staged
// entries, in the loaded order.
DbResult<void> write_part(Statements& st, const StoredRows& rows, std::size_t part, const ClassifiedPart& classified,
                          ClassificationCounts& counts) {
    std::vector<std::pair<std::uint32_t, const Classification*>> changed;
    const std::size_t end = std::min(rows.size(), (part + 1) * kRowsPerPart);
    std::size_t next = 0;
    for (std::size_t i = part * kRowsPerPart; i < end; ++i) {
        const bool matched = next < classified.rows.size() && classified.rows[next] == i;
        const Classification* c = matched ? &classified.found[next++] : nullptr;
        if (!same_as_stored(rows[i], c)) changed.emplace_back(static_cast<std::uint32_t>(i), c);
    }
    std::sort(changed.begin(), changed.end(),
              [&](const auto& a, const auto& b) { return rows[a.first].id < rows[b.first].id; });
    for (const auto& [i, c] : changed) TRY(write_classification(st, rows[i], c));
    for (std::size_t m = 0; m < classified.rows.size(); ++m) {
        TRY(stage(st, rows[classified.rows[m]], classified.found[m], counts));
    }
    return {};
}

// Every stored row: the staged income and expenses entries go in two
// statements rather than two lookups a row, a row whose classification is
// unchanged is not rewritten, and the net-worth entries of rows that are no
// asset or liability any more go in one statement at the end, once every
// row's kind is written. The end state is that of classify_one on each row.
//
// The rows are classified part by part on a couple of threads while this
// thread writes the parts already classified, so the writing, which only
// one thread can do, does not wait for the last row to be classified; the
// first write still waits for `before_writing`.
//
// The deletes walk the staged tables and look each entry's row up by its
// identity: "id IN (SELECT uuid FROM transactions ...)" would gather every
// stored row's identity first, however few entries are staged.
DbResult<ClassificationCounts> classify_all(Connection& connection, const RulePlugins& plugins, const StoredRows& rows,
                                            const std::function<DbResult<void>()>& before_writing) {
    const Classifier classifier(plugins);
    ClassificationCounts counts;
    counts.total = rows.size();
    std::optional<Transaction> transaction;
    std::optional<Statements> statements;
    DbResult<void> written;
    // After a failure the parts left are neither classified nor written.
    std::atomic<bool> failed{false};
    auto start_writing = [&]() -> DbResult<void> {
        if (before_writing) TRY(before_writing());
        transaction.emplace(TRY(Transaction::begin(connection)));
        statements.emplace(TRY(prepare_all(connection)));
        return connection.execute_batch(
            "DELETE FROM income WHERE EXISTS (SELECT 1 FROM transactions t WHERE t.uuid = income.id);"
            "DELETE FROM expenses WHERE EXISTS (SELECT 1 FROM transactions t WHERE t.uuid = expenses.id);");
    };
    if (rows.size() == 0) TRY(start_writing());
    const std::size_t parts = (rows.size() + kRowsPerPart - 1) / kRowsPerPart;
    run_in_order<ClassifiedPart>(
        parts, std::min(worker_count(), kMostClassifyingThreads), parts,
        [&](std::size_t part) {
            return failed.load(std::memory_order_relaxed) ? ClassifiedPart{} : classify_part(classifier, rows, part);
        },
        [&](std::size_t part, ClassifiedPart& classified, bool) {
            if (written && part == 0) written = start_writing();
            if (written) written = write_part(*statements, rows, part, classified, counts);
            if (!written) failed = true;
        });
    TRY(written);
    statements.reset();
    TRY(connection.execute_batch(
        "DELETE FROM networth WHERE EXISTS (SELECT 1 FROM transactions t WHERE t.uuid = networth.id "
        "AND (t.kind IS NULL OR t.kind NOT IN ('asset', 'liability')))"));
    TRY(delete_orphan_networth(connection));
    TRY(transaction->commit());
    return counts;
}

}  // namespace

double rounded_cents(double value) { return std::round(std::fabs(value) * 100.0) / 100.0; }

DbResult<void> delete_orphan_networth(Connection& connection) {
    // Looked up row by row through the uuid index: "NOT IN (SELECT ...)"
    // would gather every stored row's identity on each call.
    return connection.execute_batch(
        "DELETE FROM networth WHERE id IS NOT NULL AND "
        "NOT EXISTS (SELECT 1 FROM transactions t WHERE t.uuid = networth.id)");
}

DbResult<ClassificationCounts> apply_classification(Connection& connection, const RulePlugins& plugins,
                                                    const std::optional<std::string>& file_hash,
                                                    const std::function<DbResult<void>()>& before_writing) {
    const auto rows = TRY(load_transactions(connection, file_hash));
    if (!file_hash) return classify_all(connection, plugins, rows, before_writing);
    const RowClassifications classified = classify_rows(Classifier(plugins), rows);
    if (before_writing) TRY(before_writing());
    auto transaction = TRY(Transaction::begin(connection));
    ClassificationCounts counts;
    counts.total = rows.size();
    {
        auto statements = TRY(prepare_all(connection));
        for (std::size_t i = 0; i < rows.size(); ++i) TRY(classify_one(statements, rows[i], classified[i], counts));
    }
    TRY(delete_orphan_networth(connection));
    TRY(transaction.commit());
    return counts;
}

}  // namespace kz
