#include "store/queries.h"

namespace kz {

namespace {

DbResult<StoredTransaction> read_stored_transaction(const Statement& row) {
    StoredTransaction t;
    t.id = TRY(row.integer(0));
    t.uuid = TRY(row.text(1));
    t.date = TRY(row.text(2));
    t.description = TRY(row.text(3));
    t.amount = TRY(row.number(4));
    t.file_name = TRY(row.text(5));
    t.plugin = TRY(row.text(6));
    t.kind = TRY(row.optional_text(7));
    t.type = TRY(row.optional_text(8));
    t.category = TRY(row.optional_text(9));
    t.subcategory = TRY(row.optional_text(10));
    t.rule = TRY(row.optional_text(11));
    t.row_type = row_type_of_text(TRY(row.text(12)));
    t.balance = TRY(row.optional_number(13));
    return t;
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

DbResult<std::vector<StoredTransaction>> load_transactions(
    Connection& connection, const std::optional<std::string>& statement_identity) {
    // Two texts rather than "?1 IS NULL OR ...": the planner can only use the
    // statement's indexes when the condition is plain, and classifying one
    // statement must not walk every stored row.
    constexpr const char* kColumns =
        "SELECT t.id, t.uuid, t.date, t.description, t.amount, s.file_name, s.plugin, t.kind, "
        "t.type, t.category, t.subcategory, t.rule, t.row_type, t.balance "
        "FROM transactions t JOIN statements s ON s.id = t.statement_id ";
    constexpr const char* kOrder = "ORDER BY t.date DESC, s.file_name, t.seq";
    auto select = TRY(connection.prepare(statement_identity
                                             ? std::string(kColumns) + "WHERE s.file_hash = ?1 " + kOrder
                                             : std::string(kColumns) + kOrder));
    if (statement_identity) TRY(select.bind(1, std::string_view(*statement_identity)));
    std::vector<StoredTransaction> rows;
    while (TRY(select.step())) rows.push_back(TRY(read_stored_transaction(select)));
    return rows;
}

DbResult<std::map<std::string, std::string>> load_classified_months(Connection& connection) {
    auto select = TRY(connection.prepare(
        "SELECT id, monthYear FROM income UNION ALL SELECT id, monthYear FROM expenses"));
    std::map<std::string, std::string> months;
    while (TRY(select.step())) months.insert_or_assign(TRY(select.text(0)), TRY(select.text(1)));
    return months;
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
