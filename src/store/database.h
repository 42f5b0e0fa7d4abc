// The statement database: a thin owner of the SQLite C interface (connection,
// prepared statement, transaction) and the one way the program opens it.
//
// Values only ever reach SQL through bound parameters; the SQL texts are the
// program's own constants.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/error.h"

namespace kz {

// The engine's own failure, unchanged: callers put their prefix on text()
// ("database: {}", "database backup: {}", "restore: {}").
struct DbError {
    int code = SQLITE_ERROR;
    std::string message;

    const std::string& text() const { return message; }
    bool operator==(const DbError&) const = default;
};

template <typename T>
using DbResult = std::expected<T, DbError>;

// "database: {}" around the engine's text.
AppError database_error(const DbError& error);

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in the SQL texts (?1, ?2, ...).
    DbResult<void> bind(int index, std::int64_t value);
    DbResult<void> bind(int index, double value);
    DbResult<void> bind(int index, std::string_view text);
    DbResult<void> bind(int index, std::nullopt_t);
    DbResult<void> bind(int index, const std::optional<double>& value);
    DbResult<void> bind(int index, const std::optional<std::int64_t>& value);
    DbResult<void> bind(int index, const std::optional<std::string>& value);

    // True while a result row is available, false once the statement is done.
    DbResult<bool> step();
    // Runs a statement that yields no rows it cares about.
    DbResult<void> run();
    // Ready for new bindings and a new run.
    void reset();

    int column_count() const { return sqlite3_column_count(stmt_); }

    // Column readers fail unless the stored value has the kind asked for
    // (INTEGER and REAL both read as a number).
    DbResult<std::int64_t> integer(int column) const;
    DbResult<double> number(int column) const;
    DbResult<std::string> text(int column) const;
    DbResult<std::optional<double>> optional_number(int column) const;
    DbResult<std::optional<std::string>> optional_text(int column) const;
    // The same texts without a copy, valid until the next step or reset: for
    // readers that keep the texts somewhere of their own.
    DbResult<std::string_view> text_view(int column) const;
    DbResult<std::optional<std::string_view>> optional_text_view(int column) const;
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    DbError column_type_error(int column) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection;

// A statement the connection prepared once and keeps for every later use of
// the same SQL text; reset when the handle goes, so it never keeps a read
// open. One handle per SQL text at a time: asking again for a text whose
// handle is still held resets that one under its holder.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement() {
        if (statement_) statement_->reset();
    }

    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

private:
    friend class Connection;
    explicit CachedStatement(Statement& statement) : statement_(&statement) {}
    Statement* statement_;
};

class Connection {
public:
    // Opens read-write, creating the file when missing. The path is taken as
    // a plain file name, never as an SQLite URI.
    static DbResult<Connection> open(const std::filesystem::path& path);
    // The same without creating: fails when the file is missing.
    static DbResult<Connection> open_existing_file(const std::filesystem::path& path);
    static DbResult<Connection> open_read_only(const std::filesystem::path& path);
    // Read-only, for a file nothing writes while it is open (a copy staged
    // from a backup): no lock is taken and no journal, log or shared-memory
    // file is made beside it, whatever mode its header gives.
    static DbResult<Connection> open_immutable(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    DbResult<Statement> prepare(std::string_view sql);
    // For statements run again and again (per statement stored, per file
    // looked up): parsing the SQL would cost as much as running it.
    DbResult<CachedStatement> prepare_cached(std::string_view sql);
    // Runs one or more statements without parameters.
    DbResult<void> execute_batch(const char* sql);
    DbResult<void> set_busy_timeout(int milliseconds);

    std::int64_t last_insert_rowid() const;
    bool in_transaction() const;
    // Savepoints of Transaction, numbered so that nested ones are told apart.
    int next_savepoint() { return ++savepoints_; }
    sqlite3* handle() const { return db_; }

    DbError last_error() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    static DbResult<Connection> open_with(const std::filesystem::path& path, int flags);
    // `name` as SQLite takes it (see sqlite_file_name).
    static DbResult<Connection> open_with_name(const char* name, int flags);
    friend DbResult<Connection> open_reader_beside(const Connection& connection);

    sqlite3* db_ = nullptr;
    int savepoints_ = 0;
    // Finalized before the connection closes.
    std::map<std::string, Statement, std::less<>> cached_;
};

// A write that spans several statements: begun deferred, rolled back when it
// goes out of scope uncommitted (a failed roll-back is ignored).
//
// Begun on a connection that is already inside a transaction, it is a
// savepoint of that transaction instead: committing releases the savepoint,
// and dropping it uncommitted undoes only its own writes. A batch of
// statements can so keep each statement all or nothing under one commit.
//
// The outermost transaction holds the process's database writer lock until
// it ends: writers of this process take turns instead of running into each
// other's locks and failing after the busy timeout; the timeout still orders
// writers of other processes.
class Transaction {
public:
    static DbResult<Transaction> begin(Connection& connection);

    Transaction(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    DbResult<void> commit();

private:
    Transaction(Connection* connection, std::unique_lock<std::recursive_mutex> writer, int savepoint)
        : connection_(connection), writer_(std::move(writer)), savepoint_(savepoint) {}
    Connection* connection_;
    std::unique_lock<std::recursive_mutex> writer_;
    int savepoint_ = 0;  // 0 for the outermost transaction
};

// The process's database writer lock, for a write that does not go through
// Transaction (putting a backup back); held until the lock is dropped.
std::unique_lock<std::recursive_mutex> lock_database_writers();

// The text handed to SQLite for a file path. This build of SQLite reads a
// name that begins with "file:" as a URI even without asking, so such a
// relative name is prefixed with "./" to keep it a plain file name.
std::string sqlite_file_name(const std::filesystem::path& path);

// A path as stored or shown: its characters, anything that is not valid
// UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Opens the database for one operation: creates the file's folder, waits up
// to 10 s for other connections' locks, turns foreign keys on, keeps the file
// with a rollback journal (refusing the store while an older version that
// kept its log index elsewhere has it open), and brings the schema up to date. A current file
// is only read, so openings may run side by side; an old one is migrated by
// one opening at a time, under the process's database writer lock.
DbResult<Connection> open_database(const std::filesystem::path& path);

// None, creating nothing, when the file's metadata cannot be read; otherwise
// open_database, its failure as "database: {}".
Result<std::optional<Connection>> open_existing_database(const std::filesystem::path& path);

// A second, read-only connection to the database `connection` has open (its
// schema already up to date): for reading parts of one large read beside
// it. Fails when the connection has no file (an in-memory database).
DbResult<Connection> open_reader_beside(const Connection& connection);

// `count` such readers, opened side by side: each open reads the schema,
// some milliseconds a reader that one after another would add up.
DbResult<std::vector<Connection>> open_readers_beside(const Connection& connection, std::size_t count);

// Pages are read with read(), never through a memory map of the file:
// every connection the program opens reads so. A
// mapped page that the disk fails to deliver (a pulled USB disk, a dropped
// network home) raises SIGBUS and takes the window down, where a failed
// read() is an error answer. Pages the kernel has cached cost a copy each;
// reading a whole store (the rule preview, the Data page's lists) spends its
// time on decoding rows, not on that copy, and rows scattered over a large
// store read faster so than through a map, where each page touched is a
// fault of its own in every new connection.
DbResult<void> read_through_page_cache(Connection& connection);

// Changes whenever another connection (of this process or another) commits
// to the database; the connection's own reads leave it alone.
DbResult<std::int64_t> data_version(Connection& connection);

}  // namespace kz
