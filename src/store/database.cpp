#include "store/database.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/large_buffers.h"
#include "app/percent_decode.h"
#include "app/private_folders.h"
#include "store/file_layer.h"
#include "store/migrations.h"
#include "store/older_index.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 10'000;

DbError error_of(sqlite3* db, int code) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return DbError{code, message ? message : sqlite3_errstr(code)};
}

DbResult<void> check(sqlite3* db, int code) {
    if (code == SQLITE_OK) return {};
    return std::unexpected(error_of(db, code));
}

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

DbResult<std::string> journal_mode(Connection& connection) {
    auto pragma = TRY(connection.prepare("PRAGMA journal_mode"));
    TRY(pragma.step());
    return TRY(pragma.text(0));
}

bool index_cannot_be_mapped(const Connection& connection) {
    const int code = sqlite3_extended_errcode(connection.handle());
    return code == SQLITE_IOERR_SHMMAP || code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE;
}

// False when the file is in the log's mode and the log's index beside it
// cannot be mapped (a folder that maps no file shared); an error for any
// other failure. Busy (another has the file open in the log's mode) leaves
// the mode as it is.
DbResult<bool> leave_write_ahead_log(Connection& connection) {
    if (auto mode = connection.execute_batch("PRAGMA journal_mode = DELETE"); !mode) {
        if (index_cannot_be_mapped(connection)) return false;
        if (mode.error().code != SQLITE_BUSY) return std::unexpected(mode.error());
    }
    return true;
}

// A log left in a folder that maps no file shared (by a run killed there in
// an older version) is read with its index in this connection's own memory,
// which the engine does only while the connection holds the file alone,
// and copied back into the file; the file is then let go at the end of the
// next read.
DbResult<void> leave_write_ahead_log_alone(Connection& connection) {
    TRY(connection.execute_batch("PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = DELETE"));
    return connection.execute_batch("PRAGMA locking_mode = NORMAL; SELECT COUNT(*) FROM sqlite_master");
}

DbResult<void> refuse_an_older_index(Connection& connection, const fs::path& path) {
    if (TRY(journal_mode(connection)) != "wal") return {};
    if (auto held = older_index_holder(path)) return std::unexpected(DbError{SQLITE_BUSY, *held});
    return {};
}

// A page cache that holds the indexes of a large store keeps a bulk write
// (a whole store classified, a batch of statements) from spilling pages
// into the file before it commits, which would keep every reader out until
// it does.
//
// Each statement of a batch is a savepoint, which keeps the pages it
// touches in a sub-journal until it is released; in a file that costs two
// writes per page (most of a batch's time), in memory a copy. The
// sub-journal only ever undoes a savepoint, never a crash: the journal
// beside the file does that, so nothing durable lives in it.
DbResult<void> set_up_writing(Connection& connection) {
    return connection.execute_batch(
        "PRAGMA synchronous = FULL; PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY");
}

DbResult<Connection> open_with_settings(const fs::path& path) {
    auto connection = TRY(Connection::open(path));
    TRY(connection.set_busy_timeout(kBusyTimeoutMs));
    TRY(connection.execute_batch("PRAGMA foreign_keys = ON;"));
    return connection;
}

// Commits go through a rollback journal beside the file, kept by the locks
// on the database file itself, which every SQLite program and version
// honours: a second window of the program (in this login or another), an
// older version of it or another program (the sqlite3 tool, a database
// browser) reads and writes beside this one, each waiting its turn, and
// none writes behind another. The journal maps no memory: the write-ahead
// log's index is always a shared memory map of a file beside the database,
// so on a disk whose reads fail (a pulled USB disk, a dropped network home)
// it raises SIGBUS and takes the window down, and a folder whose file system
// maps no file shared (FUSE with direct_io, some network mounts) cannot hold
// it at all.
//
// Each commit is synced in full: the journal, then the file. A statement
// run commits its statements in batches and rule runs in one, so the syncs
// are few.
//
// A file left in the log's mode (older versions of the program kept it so)
// is brought back to the journal; that takes the file alone, so while
// another program or an older version has it open in that mode, it is used
// in that mode, with the engine's own index beside it, as theirs is. Only
// the version that kept its index elsewhere is refused (older_index.h).
DbResult<Connection> open_with_rollback_journal(const fs::path& path) {
    auto connection = TRY(open_with_settings(path));
    if (!TRY(leave_write_ahead_log(connection))) {
        connection = TRY(open_with_settings(path));
        TRY(leave_write_ahead_log_alone(connection));
    }
    TRY(refuse_an_older_index(connection, path));
    TRY(set_up_writing(connection));
    return connection;
}

}  // namespace

AppError database_error(const DbError& error) {
    return AppError::invalid("database: {}", error.text());
}

std::string sqlite_file_name(const fs::path& path) {
    const std::string& text = path.native();
    if (text.starts_with("file:")) return "./" + text;
    return text;
}

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

DbResult<void> Statement::bind(int index, std::int64_t value) {
    return check(db_, sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind(int index, double value) {
    return check(db_, sqlite3_bind_double(stmt_, index, value));
}

DbResult<void> Statement::bind(int index, std::string_view text) {
    // SQLite binds NULL for a null pointer; an empty view is still a text.
    const char* bytes = text.data() ? text.data() : "";
    return check(db_, sqlite3_bind_text64(stmt_, index, bytes, text.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind(int index, std::nullopt_t) {
    return check(db_, sqlite3_bind_null(stmt_, index));
}

DbResult<void> Statement::bind(int index, const std::optional<double>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

DbResult<void> Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

DbResult<void> Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind(index, std::nullopt);
}

DbResult<bool> Statement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(error_of(db_, code));
}

DbResult<void> Statement::run() {
    while (TRY(step())) {
    }
    reset();
    return {};
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

DbError Statement::column_type_error(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return DbError{SQLITE_MISMATCH,
                   fmt::format("Invalid column type {} at index: {}, name: {}",
                               type_name(sqlite3_column_type(stmt_, column)), column,
                               name ? name : "")};
}

DbResult<std::int64_t> Statement::integer(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER)
        return std::unexpected(column_type_error(column));
    return sqlite3_column_int64(stmt_, column);
}

DbResult<double> Statement::number(int column) const {
    const int type = sqlite3_column_type(stmt_, column);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        return std::unexpected(column_type_error(column));
    return sqlite3_column_double(stmt_, column);
}

DbResult<std::string> Statement::text(int column) const { return std::string(TRY(text_view(column))); }

DbResult<std::string_view> Statement::text_view(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT)
        return std::unexpected(column_type_error(column));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

DbResult<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string_view>{};
    return TRY(text_view(column));
}

DbResult<std::optional<double>> Statement::optional_number(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<double>{};
    return TRY(number(column));
}

DbResult<std::optional<std::string>> Statement::optional_text(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>{};
    return TRY(text(column));
}

// ---- Connection ----

namespace {

// The page caches of every connection draw their pages from one pool in
// huge pages rather than a heap allocation each: a bulk write (a whole
// store classified, a batch of statements) fills tens of megabytes of cache
// at once, and faulting that in 4 KiB at a time cost as much as the writing.
// Pages of a size other than the usual, and pages beyond the pool, come from
// the heap as before. Only the pool's pages in use are ever touched.
constexpr int kPooledPageBytes = 4096;
constexpr int kPooledPages = 16384;  // 64 MiB of pages

void pool_page_caches() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Also before the engine starts: SQLite counts every allocation and
        // free of every connection under one lock for the whole process
        // unless told not to. Nothing here reads the counts (no heap limit,
        // no memory status), while a store's rows are read on several
        // connections at once and a bulk write allocates per row.
        (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        int header = 0;
        if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK) return;
        const int slot = kPooledPageBytes + header;
        const std::size_t bytes = static_cast<std::size_t>(slot) * kPooledPages;
        void* pool = allocate_large_buffer(bytes);
        // Refused once SQLite is running (something opened a database
        // first): then every page comes from the heap.
        if (sqlite3_config(SQLITE_CONFIG_PAGECACHE, pool, slot, kPooledPages) != SQLITE_OK) {
            release_large_buffer(pool, bytes);
        }
    });
}

// SQLite makes a new database file with mode 0644 less the umask, and
// each journal, log and shared-memory file with its database file's mode: a
// database file made first, empty (SQLite takes it for a new database) and
// 0600, keeps all of them the user's alone. An existing file is left as
// it is; anything in the way makes SQLite's own open fail, with its error.
void create_private_database_file(const fs::path& path) {
    if (path.empty() || path == ":memory:") return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// Where the file is in the log's mode (another program has it so), commits
// reach the file itself (and are synced) when the log is copied back into
// it. Closing does that only for the last connection to the file, so a
// connection kept open elsewhere (the rule preview keeps one) would leave
// what this one committed in the unsynced log: each writable connection
// copies the log back itself as it closes. With the journal there is no log
// and this does nothing.
void close_handle(sqlite3* db) {
    if (db && sqlite3_db_readonly(db, "main") == 0) {
        (void)sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
}

}  // namespace

DbResult<Connection> Connection::open_with(const fs::path& path, int flags) {
    return open_with_name(sqlite_file_name(path).c_str(), flags);
}

DbResult<Connection> Connection::open_with_name(const char* name, int flags) {
    pool_page_caches();
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name, &db, flags, database_file_layer());
    Connection connection(db);
    if (code != SQLITE_OK) return std::unexpected(error_of(db, code));
    TRY(read_through_page_cache(connection));
    return connection;
}

DbResult<Connection> Connection::open(const fs::path& path) {
    create_private_database_file(path);
    return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

DbResult<Connection> Connection::open_existing_file(const fs::path& path) {
    return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

DbResult<Connection> Connection::open_read_only(const fs::path& path) {
    return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

DbResult<Connection> Connection::open_immutable(const fs::path& path) {
    const std::string uri = "file:" + percent_encode(fs::absolute(path).native()) + "?immutable=1";
    return open_with_name(uri.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      savepoints_(other.savepoints_),
      cached_(std::move(other.cached_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        cached_.clear();
        close_handle(db_);
        db_ = std::exchange(other.db_, nullptr);
        savepoints_ = other.savepoints_;
        cached_ = std::move(other.cached_);
    }
    return *this;
}

// close_v2 also rolls back a transaction left open by a failed step.
Connection::~Connection() {
    cached_.clear();
    close_handle(db_);
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int code =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (code != SQLITE_OK) return std::unexpected(error_of(db_, code));
    return Statement(db_, stmt);
}

DbResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
    auto it = cached_.find(sql);
    if (it == cached_.end()) it = cached_.emplace(std::string(sql), TRY(prepare(sql))).first;
    return CachedStatement(it->second);
}

DbResult<void> Connection::execute_batch(const char* sql) {
    return check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

DbResult<void> Connection::set_busy_timeout(int milliseconds) {
    return check(db_, sqlite3_busy_timeout(db_, milliseconds));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

DbError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

// ---- Transaction ----

namespace {

std::recursive_mutex& database_writer_lock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

std::unique_lock<std::recursive_mutex> lock_database_writers() {
    return std::unique_lock(database_writer_lock());
}

DbResult<Transaction> Transaction::begin(Connection& connection) {
    if (connection.in_transaction()) {
        const int savepoint = connection.next_savepoint();
        TRY(connection.execute_batch(fmt::format("SAVEPOINT kz_{}", savepoint).c_str()));
        return Transaction(&connection, {}, savepoint);
    }
    auto writer = lock_database_writers();
    // A transaction that read first and then writes would be refused at
    // once ("database is locked"), with no wait, while another process
    // (a second window, another program) writes: its write lock is taken at
    // the start instead, waiting its turn as any other wait for the file.
    const bool writable = sqlite3_db_readonly(connection.handle(), "main") == 0;
    TRY(connection.execute_batch(writable ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(&connection, std::move(writer), 0);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      writer_(std::move(other.writer_)),
      savepoint_(other.savepoint_) {}

Transaction::~Transaction() {
    if (!connection_ || !connection_->in_transaction()) return;
    if (savepoint_ == 0) {
        (void)connection_->execute_batch("ROLLBACK");
        return;
    }
    // Rolling back to a savepoint keeps it open; releasing it then ends it.
    const std::string name = fmt::format("kz_{}", savepoint_);
    (void)connection_->execute_batch(fmt::format("ROLLBACK TO {0}; RELEASE {0}", name).c_str());
}

DbResult<void> Transaction::commit() {
    if (savepoint_ == 0) {
        TRY(connection_->execute_batch("COMMIT"));
    } else {
        TRY(connection_->execute_batch(fmt::format("RELEASE kz_{}", savepoint_).c_str()));
    }
    connection_ = nullptr;
    if (writer_.owns_lock()) writer_.unlock();
    return {};
}

// ---- Opening ----

DbResult<Connection> open_database(const fs::path& path) {
    if (path.has_parent_path()) {
        std::error_code ignored;  // the open below reports the engine's own error
        create_private_directories(path.parent_path(), ignored);
    }
    auto connection = TRY(open_with_rollback_journal(path));
    if (!schema_is_current(connection)) {
        // The steps check, then write: two openings of an old file running
        // them side by side (the Data page's reads run beside each other)
        // would both find a column missing and both add it. Migrating takes
        // turns with the process's other writers, and whoever comes second
        // finds the file current.
        const auto writers = lock_database_writers();
        if (!schema_is_current(connection)) TRY(bring_schema_up_to_date(connection, path));
    }
    return connection;
}

Result<std::optional<Connection>> open_existing_database(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return std::optional<Connection>{};
    auto opened = open_database(path);
    if (!opened) return std::unexpected(database_error(opened.error()));
    return std::optional<Connection>(std::move(*opened));
}

DbResult<Connection> open_reader_beside(const Connection& connection) {
    const char* file = sqlite3_db_filename(connection.handle(), "main");
    if (!file || !*file) return std::unexpected(DbError{SQLITE_CANTOPEN, "the database has no file"});
    auto reader = TRY(Connection::open_with_name(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    TRY(reader.set_busy_timeout(kBusyTimeoutMs));
    return reader;
}

DbResult<std::vector<Connection>> open_readers_beside(const Connection& connection, std::size_t count) {
    std::vector<std::optional<DbResult<Connection>>> opened(count);
    {
        std::vector<std::jthread> opening;
        for (std::size_t k = 1; k < count; ++k) {
            opening.emplace_back([&, k] {
                try {
                    opened[k].emplace(open_reader_beside(connection));
                } catch (const std::exception& e) {
                    opened[k].emplace(std::unexpected(DbError{SQLITE_NOMEM, e.what()}));
                }
            });
        }
        if (count > 0) opened[0].emplace(open_reader_beside(connection));
    }  // joined here
    std::vector<Connection> readers;
    readers.reserve(count);
    for (auto& reader : opened) readers.push_back(TRY(std::move(*reader)));
    return readers;
}

DbResult<void> read_through_page_cache(Connection& connection) {
    return connection.execute_batch("PRAGMA mmap_size = 0");
}

DbResult<std::int64_t> data_version(Connection& connection) {
    auto pragma = TRY(connection.prepare("PRAGMA data_version"));
    TRY(pragma.step());
    return TRY(pragma.integer(0));
}

}  // namespace kz
