/*
 * Creates the tables and indexes of the statement store and changes older files in place to match
 * them. bring_schema_up_to_date runs the steps in a fixed order, because later ones rely on the
 * columns, identities and tables that earlier ones put in. Each step decides from the file's own
 * columns, CREATE texts or rows whether it has work, and schema_is_current asks for the same signs
 * in a single query. The two steps that can throw stored data away take a backup before they do.
 */
#include "store/migrations.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "store/backups.h"
#include "store/row_identity.h"
#include "store/statement_versions.h"

namespace kz {

namespace {

// IF NOT EXISTS leaves an older table just as it is, so columns missing from an existing
// transactions table are added separately afterwards. The unique index on uuid is left out of this
// script on purpose: on an old file the column may not exist yet, and creating the index would
// fail the whole batch.
constexpr const char* kStatementTables = R"sql(
CREATE TABLE IF NOT EXISTS statements (
    id INTEGER PRIMARY KEY,
    file_hash TEXT NOT NULL UNIQUE,
    file_path TEXT NOT NULL,
    file_name TEXT NOT NULL,
    plugin TEXT NOT NULL,
    parsed_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS statement_fields (
    statement_id INTEGER NOT NULL REFERENCES statements(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (statement_id, name)
);
CREATE TABLE IF NOT EXISTS transactions (
    id INTEGER PRIMARY KEY,
    statement_id INTEGER NOT NULL REFERENCES statements(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    date TEXT NOT NULL,
    description TEXT NOT NULL,
    debit REAL,
    credit REAL,
    amount REAL NOT NULL,
    balance REAL,
    page INTEGER,
    category TEXT,
    subcategory TEXT,
    rule TEXT,
    uuid TEXT,
    kind TEXT,
    type TEXT,
    row_type TEXT NOT NULL DEFAULT 'transaction',
    UNIQUE (statement_id, seq)
);
CREATE INDEX IF NOT EXISTS transactions_date ON transactions(date);
CREATE TABLE IF NOT EXISTS refused_rows (
    statement_id INTEGER NOT NULL REFERENCES statements(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    page INTEGER,
    text TEXT NOT NULL,
    reason TEXT NOT NULL,
    PRIMARY KEY (statement_id, seq)
);
CREATE TABLE IF NOT EXISTS replaced_statements (
    file_hash TEXT PRIMARY KEY,
    file_path TEXT NOT NULL,
    file_name TEXT NOT NULL,
    plugin TEXT NOT NULL,
    replaced_by TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS replaced_statements_by ON replaced_statements(replaced_by);
CREATE TABLE IF NOT EXISTS replaced_rows (
    file_hash TEXT NOT NULL REFERENCES replaced_statements(file_hash) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    row_type TEXT NOT NULL,
    date TEXT NOT NULL,
    description TEXT NOT NULL,
    value REAL NOT NULL,
    uuid TEXT NOT NULL,
    PRIMARY KEY (file_hash, seq)
);
CREATE INDEX IF NOT EXISTS replaced_rows_date ON replaced_rows(date);
CREATE TABLE IF NOT EXISTS replaced_fields (
    file_hash TEXT NOT NULL REFERENCES replaced_statements(file_hash) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (file_hash, name)
);
)sql";

// Kept apart from the other tables because two scripts start with it: the one for the staging
// tables and the net-worth rebuild, whose join needs a goals table even if it is empty.
constexpr const char* kGoalsTable = R"sql(
CREATE TABLE IF NOT EXISTS goals (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    targetAmount DECIMAL(14,2),
    targetDate TEXT
);
)sql";

// The net-worth columns before `account`, which later versions added.
constexpr const char* kNetworthColumns = R"sql(
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL CHECK (type IN ('asset', 'liability')),
    category TEXT NOT NULL,
    description TEXT NOT NULL,
    amount DECIMAL(14,2) NOT NULL,
    monthYear TEXT NOT NULL,
    isEmergencyFund INTEGER NOT NULL DEFAULT 0 CHECK (isEmergencyFund IN (0, 1)),
    goal TEXT,
    goalSetByHand INTEGER NOT NULL DEFAULT 0 CHECK (goalSetByHand IN (0, 1))
)sql";

// The ids refer to transactions(uuid), which SQLite accepts as a foreign key's target only with a
// unique index on it, here transactions_uuid. The CHECK texts are also searched for letter by
// letter in sqlite_master, by table_passes_check and kSchemaIsCurrent. Changing even a space here
// without changing them there would make new tables look old and set off the classification reset.
constexpr const char* kIncomeAndExpenseTables = R"sql(
CREATE TABLE IF NOT EXISTS income (
    id TEXT PRIMARY KEY REFERENCES transactions(uuid) ON DELETE CASCADE,
    type TEXT NOT NULL CHECK (type IN ('active', 'passive')),
    category TEXT NOT NULL,
    description TEXT NOT NULL,
    amount DECIMAL(12,2) NOT NULL,
    monthYear TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS expenses (
    id TEXT PRIMARY KEY REFERENCES transactions(uuid) ON DELETE CASCADE,
    type TEXT NOT NULL CHECK (type IN ('essential', 'non-essential')),
    category TEXT NOT NULL,
    description TEXT NOT NULL,
    amount DECIMAL(12,2) NOT NULL,
    monthYear TEXT NOT NULL
);
)sql";

// The account column goes after the shared ones, where ALTER TABLE would also put it, so new and
// migrated net-worth tables have the same column order.
std::string staging_tables_sql() {
    return fmt::format(
        "{}{}CREATE TABLE IF NOT EXISTS networth ({},\n    account TEXT\n);\n"
        "CREATE INDEX IF NOT EXISTS income_month ON income(monthYear);\n"
        "CREATE INDEX IF NOT EXISTS expenses_month ON expenses(monthYear);\n"
        "CREATE INDEX IF NOT EXISTS networth_month ON networth(monthYear);\n",
        kGoalsTable, kIncomeAndExpenseTables, kNetworthColumns);
}

// The goal ids of the old table become goal names; a goal that an id named is
// one the user chose. `goals` may be missing in files that never had one.
std::string rebuild_networth_sql() {
    // The left join keeps entries without a matching goal: they get a null goal and goalSetByHand
    // 0, while an entry whose goalId names the goal "House" gets "House" and 1. Dropping the old
    // table drops its indexes too, so networth_month is made again. The new table has no account
    // column yet; add_networth_account_column supplies it next.
    return fmt::format(
        "{}CREATE TABLE networth_new ({});\n"
        "INSERT INTO networth_new\n"
        "    (id, type, category, description, amount, monthYear, isEmergencyFund, goal, "
        "goalSetByHand)\n"
        "SELECT n.id, n.type, n.category, n.description, n.amount, n.monthYear, "
        "n.isEmergencyFund,\n"
        "       g.name, g.name IS NOT NULL\n"
        "FROM networth n LEFT JOIN goals g ON g.id = n.goalId;\n"
        "DROP TABLE networth;\n"
        "ALTER TABLE networth_new RENAME TO networth;\n"
        "CREATE INDEX IF NOT EXISTS networth_month ON networth(monthYear);\n",
        kGoalsTable, kNetworthColumns);
}

// Only the classification columns are cleared; the rows, their uuid and their row_type stay. The
// two dropped tables come back empty when staging_tables_sql runs later in the same update.
constexpr const char* kClearClassifications = R"sql(
DROP TABLE IF EXISTS income;
DROP TABLE IF EXISTS expenses;
UPDATE transactions SET kind = NULL, type = NULL, category = NULL, subcategory = NULL, rule = NULL;
)sql";

// Pairs the name looked for with the statement that adds it, so the test and the change stay
// together.
struct AddedColumn {
    const char* name;
    const char* add_sql;
};

// In the order older versions added them, which is the physical order they
// then have in such a file.
constexpr std::array<AddedColumn, 6> kAddedTransactionColumns{{
    {"subcategory", "ALTER TABLE transactions ADD COLUMN subcategory TEXT"},
    {"rule", "ALTER TABLE transactions ADD COLUMN rule TEXT"},
    {"uuid", "ALTER TABLE transactions ADD COLUMN uuid TEXT"},
    {"kind", "ALTER TABLE transactions ADD COLUMN kind TEXT"},
    {"type", "ALTER TABLE transactions ADD COLUMN type TEXT"},
    {"row_type", "ALTER TABLE transactions ADD COLUMN row_type TEXT NOT NULL DEFAULT 'transaction'"},
}};

// The match is exact, including case, and an empty list, as a missing table gives, answers false.
bool has_column(const std::vector<std::string>& columns, std::string_view name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// One reading of the columns serves the whole loop, as adding one column does not change whether
// another is there. The default on row_type is needed because SQLite adds a NOT NULL column only
// with a non-null default, and it marks the rows already stored as 'transaction'.
DbResult<void> add_missing_transaction_columns(Connection& connection) {
    const auto columns = TRY(table_columns(connection, "transactions"));
    for (const AddedColumn& column : kAddedTransactionColumns) {
        if (!has_column(columns, column.name)) TRY(connection.execute_batch(column.add_sql));
    }
    return {};
}

struct RowWithoutIdentity {
    std::int64_t id;
    std::string file_hash;
    std::int64_t seq;
};

// All rows are read before the first update so that the updates never run
// under an open read of the same table; one transaction keeps a large
// back-fill from paying a commit per row.
DbResult<void> fill_missing_identities(Connection& connection) {
    std::vector<RowWithoutIdentity> rows;
    {
        // The join leaves out rows whose statement is gone, since there is no file hash to derive
        // an identity from. kSchemaIsCurrent uses the same join, so such rows do not count as open
        // work there either.
        auto select = TRY(connection.prepare(
            "SELECT t.id, s.file_hash, t.seq FROM transactions t "
            "JOIN statements s ON s.id = t.statement_id WHERE t.uuid IS NULL"));
        while (TRY(select.step())) {
            rows.push_back({TRY(select.integer(0)), TRY(select.text(1)), TRY(select.integer(2))});
        }
    }
    // Without rows to fill, no transaction is opened and the file is not written to.
    if (rows.empty()) return {};
    auto transaction = TRY(Transaction::begin(connection));
    auto update = TRY(connection.prepare("UPDATE transactions SET uuid = ?2 WHERE id = ?1"));
    for (const RowWithoutIdentity& row : rows) {
        TRY(update.bind(1, row.id));
        // The identity is made from the file's hash and the row's seq alone. Hashes are unique
        // among statements and seq is unique within a statement, so no two rows are given the same
        // pair.
        TRY(update.bind(2, std::string_view(transaction_uuid(row.file_hash,
                                                             static_cast<std::uint64_t>(row.seq)))));
        TRY(update.run());
    }
    return transaction.commit();
}

// The goalId column is the sign of the old form. A missing table has no columns, so it is left for
// staging_tables_sql to create.
DbResult<void> rebuild_networth_with_goal_names(Connection& connection) {
    if (!has_goal_id_column(TRY(table_columns(connection, "networth")))) return {};
    // Between the DROP and the RENAME there is no networth table at all; the transaction keeps a
    // failure there from leaving the file without its entries.
    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute_batch(rebuild_networth_sql().c_str()));
    return transaction.commit();
}

DbResult<void> add_networth_account_column(Connection& connection) {
    const auto columns = TRY(table_columns(connection, "networth"));
    // ALTER TABLE would fail on a missing table, and staging_tables_sql creates that one with the
    // column already in place.
    if (columns.empty() || has_account_column(columns)) return {};
    return connection.execute_batch("ALTER TABLE networth ADD COLUMN account TEXT");
}

// Searches the table's CREATE text for the exact check. A missing table passes, because it will be
// created with the check and there is nothing old to reset.
DbResult<bool> table_passes_check(Connection& connection, std::string_view table,
                                  std::string_view check_text) {
    const auto sql = TRY(table_sql(connection, table));
    return !sql || sql->find(check_text) != std::string::npos;
}

// One statement that answers whether every step of bring_schema_up_to_date
// would find nothing to do: each term is one step's guard. It names columns
// an old file lacks, so on such a file it fails to prepare, which counts as
// "not current" as well.
constexpr const char* kSchemaIsCurrent = R"sql(
SELECT
    (SELECT COUNT(*) FROM sqlite_master
     WHERE (type = 'table' AND name IN ('statements', 'statement_fields', 'transactions', 'refused_rows',
                                        'goals', 'income', 'expenses', 'networth', 'replaced_statements',
                                        'replaced_rows', 'replaced_fields'))
        OR (type = 'index' AND name IN ('transactions_date', 'transactions_uuid', 'income_month',
                                        'expenses_month', 'networth_month', 'replaced_statements_by',
                                        'replaced_rows_date'))) = 18
    AND (SELECT COUNT(*) FROM pragma_table_info('transactions')
         WHERE name IN ('subcategory', 'rule', 'uuid', 'kind', 'type', 'row_type')) = 6
    AND NOT EXISTS (SELECT 1 FROM transactions t JOIN statements s ON s.id = t.statement_id
                    WHERE t.uuid IS NULL)
    AND NOT EXISTS (SELECT 1 FROM pragma_table_info('networth') WHERE name = 'goalId')
    AND EXISTS (SELECT 1 FROM pragma_table_info('networth') WHERE name = 'account')
    AND instr((SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'income'),
              'CHECK (type IN (''active'', ''passive''))') > 0
    AND instr((SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'expenses'),
              'CHECK (type IN (''essential'', ''non-essential''))') > 0
)sql";

}  // namespace

bool has_goal_id_column(const std::vector<std::string>& columns) {
    return has_column(columns, "goalId");
}

bool has_account_column(const std::vector<std::string>& columns) {
    return has_column(columns, "account");
}

DbResult<std::optional<std::string>> table_sql(Connection& connection, std::string_view table) {
    auto select =
        TRY(connection.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    TRY(select.bind(1, table));
    if (!TRY(select.step())) return std::optional<std::string>{};
    return TRY(select.optional_text(0));
}

DbResult<std::vector<std::string>> table_columns(Connection& connection, std::string_view table) {
    auto select = TRY(connection.prepare("SELECT name FROM pragma_table_info(?1)"));
    TRY(select.bind(1, table));
    std::vector<std::string> names;
    while (TRY(select.step())) names.push_back(TRY(select.text(0)));
    return names;
}

DbResult<void> migrate_classification_checks(Connection& connection,
                                             const std::filesystem::path& database_path) {
    const bool income_ok =
        TRY(table_passes_check(connection, "income", "CHECK (type IN ('active', 'passive'))"));
    const bool expenses_ok = TRY(
        table_passes_check(connection, "expenses", "CHECK (type IN ('essential', 'non-essential'))"));
    // One table without its check is enough to reset both, because the clearing script drops the
    // two together.
    if (income_ok && expenses_ok) return {};
    // The reset throws away every classification and staged row.
    TRY(backup_database(connection, database_path, kMigrationBackupReason));
    // Reached only once the backup has worked; if it fails, TRY returns before anything is
    // cleared. Dropping the tables and clearing the columns succeed or fail as one.
    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute_batch(kClearClassifications));
    return transaction.commit();
}

// The query counts 11 tables and 7 indexes by name, hence its 18. A table, index or step added to
// the update needs its own term there, or files without it would pass as current.
bool schema_is_current(Connection& connection) {
    auto select = connection.prepare(kSchemaIsCurrent);
    // An old file can end here already: without the uuid column, for one, the query does not
    // prepare.
    if (!select) return false;
    const auto row = select->step();
    if (!row || !*row) return false;
    const auto current = select->integer(0);
    return current && *current == 1;
}

// Statements stored while versions were told apart by their names and the
// order of reading are judged again by what they hold, once: the kept rows
// of replaced versions are what a store of the new rule has and an older one
// lacks. Judging may take stored statements out, so a backup comes first.
namespace {

DbResult<void> judge_older_versions(Connection& connection, const std::filesystem::path& database_path) {
    // Adds three row counts into one number to compare before and after. With 3 statements, 40
    // rows and no replaced versions it reads 43; if judging took out one statement of 12 rows and
    // recorded it as replaced, it would read 2 + 28 + 1 = 31.
    const auto state = [&]() -> DbResult<std::int64_t> {
        auto select = TRY(connection.prepare(
            "SELECT (SELECT COUNT(*) FROM statements) + (SELECT COUNT(*) FROM transactions) + "
            "(SELECT COUNT(*) FROM replaced_statements)"));
        TRY(select.step());
        return select.integer(0);
    };
    const std::int64_t before = TRY(state());
    // A store without rows has nothing to judge.
    if (before == 0) return {};
    {
        // Tried first, undone: the backup is taken only when judging changes something.
        auto trial = TRY(Transaction::begin(connection));
        TRY(judge_stored_versions(connection));
        // With the same number, the trial is committed and no backup is made. Otherwise the block
        // ends without a commit, which must happen before the backup and the second begin, as
        // SQLite does not nest BEGIN.
        if (TRY(state()) == before) return trial.commit();
    }
    TRY(backup_database(connection, database_path, kMigrationBackupReason));
    auto transaction = TRY(Transaction::begin(connection));
    // Does the undone judging over again, this time to keep it.
    TRY(judge_stored_versions(connection));
    return transaction.commit();
}

}  // namespace

DbResult<void> bring_schema_up_to_date(Connection& connection,
                                       const std::filesystem::path& database_path) {
    // Both questions must come before kStatementTables runs, since that script creates both tables
    // and the answers would then be yes for every file.
    const bool had_statements = TRY(table_sql(connection, "statements")).has_value();
    const bool judged_by_content = TRY(table_sql(connection, "replaced_rows")).has_value();
    TRY(connection.execute_batch(kStatementTables));
    TRY(add_missing_transaction_columns(connection));
    // Needs the uuid column that the line above may just have added.
    TRY(fill_missing_identities(connection));
    // Comes after the back-fill and before the income and expense tables, whose foreign keys point
    // at this column. Null values do not collide in a unique index, so rows left without an
    // identity do not stop it.
    TRY(connection.execute_batch(
        "CREATE UNIQUE INDEX IF NOT EXISTS transactions_uuid ON transactions(uuid)"));
    // Must run before the account column is added, because the rebuild creates networth without
    // it.
    TRY(rebuild_networth_with_goal_names(connection));
    TRY(add_networth_account_column(connection));
    // Old income and expense tables must be dropped before the next script, whose IF NOT EXISTS
    // would otherwise keep them without their checks.
    TRY(migrate_classification_checks(connection, database_path));
    TRY(connection.execute_batch(staging_tables_sql().c_str()));
    // A new file had no statements table and skips this, as does one that already held
    // replaced_rows.
    if (had_statements && !judged_by_content) TRY(judge_older_versions(connection, database_path));
    return {};
}

}  // namespace kz
