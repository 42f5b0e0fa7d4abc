/*
 * Keeps a set of row ids in one SQLite table, which the first add or forget creates and a load
 * does not. Both writers go through one transactional loop and differ only in their SQL.
 */
#include "kvr/written_rows.h"

namespace kz {

namespace {

constexpr const char* kCreate = "CREATE TABLE IF NOT EXISTS kvr_written_rows (id INTEGER PRIMARY KEY)";

// Each id bound and run in turn, in one transaction.
DbResult<void> run_for_each(Connection& connection, const char* sql, const std::vector<std::int64_t>& ids) {
    auto transaction = TRY(Transaction::begin(connection));
    // Runs for an empty id list too, after which a load gives an empty set instead of none.
    TRY(connection.execute_batch(kCreate));
    auto statement = TRY(connection.prepare(sql));
    for (const std::int64_t id : ids) {
        TRY(statement.bind(1, id));
        TRY(statement.run());
    }
    // Reached only when every id went through.
    return transaction.commit();
}

}  // namespace

DbResult<std::optional<RowIds>> load_written_rows(Connection& connection) {
    auto exists = TRY(connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kvr_written_rows'"));
    if (!TRY(exists.step())) return std::optional<RowIds>{};
    auto select = TRY(connection.prepare("SELECT id FROM kvr_written_rows"));
    RowIds ids;
    while (TRY(select.step())) ids.insert(TRY(select.integer(0)));
    return std::optional<RowIds>(std::move(ids));
}

DbResult<void> add_written_rows(Connection& connection, const std::vector<std::int64_t>& ids) {
    // OR IGNORE lets an id be added again: 7 and 7 leave one row.
    return run_for_each(connection, "INSERT OR IGNORE INTO kvr_written_rows (id) VALUES (?1)", ids);
}

DbResult<void> forget_written_rows(Connection& connection, const std::vector<std::int64_t>& ids) {
    return run_for_each(connection, "DELETE FROM kvr_written_rows WHERE id = ?1", ids);
}

}  // namespace kz
