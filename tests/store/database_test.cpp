#include "store/database.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <sqlite3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "file_modes.h"
#include "backup/database_snapshot.h"
#include "store/migrations.h"
#include "stopped_child.h"
#include "store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using kz::testing::StoppedChild;

class Database : public StoreTest {};

std::vector<std::vector<std::string>> schema(Connection& connection) {
    return rows_of(connection,
                   "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master ORDER BY name");
}

TEST_F(Database, FreshFileInMissingFolderGetsWholeSchema) {
    ASSERT_FALSE(fs::exists(db_path_.parent_path()));
    auto connection = open();
    EXPECT_EQ(column_of(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"expenses", "goals", "income", "networth", "refused_rows", "replaced_fields",
                                        "replaced_rows", "replaced_statements",
                                        "statement_fields", "statements", "transactions"}));
    EXPECT_EQ(column_of(connection,
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                        "ORDER BY name"),
              (std::vector<std::string>{"expenses_month", "income_month", "networth_month",
                                        "replaced_rows_date", "replaced_statements_by", "transactions_date",
                                        "transactions_uuid"}));
    EXPECT_EQ(column_of(connection, "SELECT name FROM pragma_table_info('transactions')"),
              (std::vector<std::string>{"id", "statement_id", "seq", "date", "description", "debit",
                                        "credit", "amount", "balance", "page", "category",
                                        "subcategory", "rule", "uuid", "kind", "type", "row_type"}));
    EXPECT_EQ(single(connection, "PRAGMA foreign_keys"), "1");
    const auto income = table_sql(connection, "income");
    ASSERT_TRUE(income && *income);
    EXPECT_NE((*income)->find("CHECK (type IN ('active', 'passive'))"), std::string::npos);
    EXPECT_FALSE(fs::exists(db_path_.parent_path() / ".db-backups"));
}

TEST_F(Database, SecondOpenChangesNothing) {
    std::vector<std::vector<std::string>> first_schema, first_rows;
    {
        auto connection = open();
        StatementContent content;
        content.fields = {{"account", "123"}};
        content.rows = {row(1, 2024, 3, 1, -5), row(2, 2024, 3, 2, 10, RowType::Balance)};
        save(connection, "hash-1", "/s/a.pdf", content);
        first_schema = schema(connection);
        first_rows = rows_of(connection, "SELECT * FROM transactions ORDER BY id");
    }
    auto connection = open();
    EXPECT_EQ(schema(connection), first_schema);
    EXPECT_EQ(rows_of(connection, "SELECT * FROM transactions ORDER BY id"), first_rows);
}

TEST_F(Database, NameStartingWithFileIsAPlainFileNotAUri) {
    fs::create_directories(root_ / "file:x");
    const fs::path cwd = fs::current_path();
    fs::current_path(root_);
    {
        auto connection = open_database("file:x/db.sqlite?mode=memory");
        EXPECT_TRUE(connection.has_value());
    }
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(root_ / "file:x" / "db.sqlite?mode=memory"));
}

// A copy staged from a backup is read without anything made beside it,
// though its header keeps the log's mode, in a folder whose name a URI
// would take apart.
TEST_F(Database, AnImmutableOpenLeavesOnlyTheFile) {
    const fs::path folder = root_ / "staged ?#%41 x";
    fs::create_directories(folder);
    {
        // Written by another program, with SQLite's own file layer.
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open((folder / "db.sqlite").c_str(), &writer), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL; CREATE TABLE t(v); INSERT INTO t VALUES('kept');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(writer);
    }
    ASSERT_EQ(fs::directory_iterator(folder)->path().filename(), "db.sqlite");
    std::ifstream file(folder / "db.sqlite", std::ios::binary);
    std::string header(20, '\0');
    file.read(header.data(), 20);
    ASSERT_EQ(header.substr(18, 2), "\x02\x02");  // the log's mode
    {
        auto reader = Connection::open_immutable(folder / "db.sqlite");
        ASSERT_TRUE(reader);
        EXPECT_EQ(single(*reader, "SELECT v FROM t"), "kept");
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(folder)) beside.push_back(e.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"db.sqlite"});
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"db.sqlite"});
}

TEST_F(Database, OpenExistingCreatesNothingWhenMissing) {
    auto missing = open_existing_database(db_path_);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(fs::exists(db_path_.parent_path()));
}

TEST_F(Database, OpenExistingReportsAFileThatIsNoDatabase) {
    fs::create_directories(db_path_.parent_path());
    std::ofstream(db_path_) << std::string(4096, 'x');
    auto opened = open_existing_database(db_path_);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), "database: file is not a database");
}

TEST_F(Database, ColumnReadersTakeIntegerAndRealAsNumbersOnly) {
    auto connection = open();
    auto select = connection.prepare("SELECT 3, 2.5, 'x', NULL");
    ASSERT_TRUE(select && select->step().value());
    EXPECT_EQ(select->number(0).value(), 3.0);
    EXPECT_EQ(select->number(1).value(), 2.5);
    EXPECT_EQ(select->number(2).error().text(), "Invalid column type Text at index: 2, name: 'x'");
    EXPECT_FALSE(select->text(0).has_value());
    EXPECT_FALSE(select->integer(1).has_value());
    EXPECT_FALSE(select->text(3).has_value());
    EXPECT_EQ(select->optional_number(3).value(), std::nullopt);
}

TEST_F(Database, TransactionRollsBackWhenNotCommitted) {
    auto connection = open();
    {
        auto transaction = Transaction::begin(connection);
        ASSERT_TRUE(transaction.has_value());
        ASSERT_TRUE(connection.execute_batch(
            "INSERT INTO statements (file_hash, file_path, file_name, plugin, parsed_at) "
            "VALUES ('h', 'p', 'n', 'x', 't')").has_value());
    }
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM statements"), "0");
}

TEST_F(Database, ATransactionInsideAnotherUndoesOnlyItsOwnWrites) {
    auto connection = open();
    auto insert = [&](const char* hash) {
        return connection.execute_batch(fmt::format("INSERT INTO statements (file_hash, file_path, file_name, "
                                                    "plugin, parsed_at) VALUES ('{}', 'p', 'n', 'x', 't')",
                                                    hash)
                                            .c_str());
    };
    auto outer = Transaction::begin(connection).value();
    ASSERT_TRUE(insert("kept"));
    {
        auto dropped = Transaction::begin(connection).value();
        ASSERT_TRUE(insert("dropped"));
    }
    {
        auto inner = Transaction::begin(connection).value();
        ASSERT_TRUE(insert("inner"));
        ASSERT_TRUE(inner.commit());
    }
    EXPECT_TRUE(connection.in_transaction());
    ASSERT_TRUE(outer.commit());
    EXPECT_EQ(column_of(connection, "SELECT file_hash FROM statements ORDER BY 1"),
              (std::vector<std::string>{"inner", "kept"}));
}

// A writer of this process waits for another's transaction to end, however
// long it takes, instead of failing when the engine's busy wait runs out
// (here it runs out at once).
TEST_F(Database, WritersOfTheProcessTakeTurns) {
    auto first = open();
    auto transaction = Transaction::begin(first).value();
    ASSERT_TRUE(first.execute_batch("INSERT INTO statements (file_hash, file_path, file_name, plugin, parsed_at) "
                                    "VALUES ('first', 'p', 'n', 'x', 't')"));
    std::atomic<bool> second_done{false};
    DbResult<void> second_result;
    std::thread second_writer([&] {
        auto second = open_database(db_path_).value();
        (void)second.set_busy_timeout(0);
        second_result = [&]() -> DbResult<void> {
            auto own = TRY(Transaction::begin(second));
            TRY(second.execute_batch("INSERT INTO statements (file_hash, file_path, file_name, plugin, parsed_at) "
                                     "VALUES ('second', 'p', 'n', 'x', 't')"));
            return own.commit();
        }();
        second_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_done);
    ASSERT_TRUE(transaction.commit());
    second_writer.join();
    ASSERT_TRUE(second_result) << second_result.error().text();
    EXPECT_EQ(single(first, "SELECT COUNT(*) FROM statements"), "2");
}

// A kept statement left after its first row holds no read open: the next
// use starts over and sees what another connection wrote in between.
TEST_F(Database, CachedStatementStartsOverAndSeesLaterWrites) {
    auto reader = open();
    auto writer = open_database(db_path_).value();
    auto insert = [&](const char* hash) {
        ASSERT_TRUE(writer.execute_batch(fmt::format("INSERT INTO statements (file_hash, file_path, file_name, "
                                                     "plugin, parsed_at) VALUES ('{}', 'p', 'n', 'x', 't')",
                                                     hash)
                                             .c_str()));
    };
    insert("a");
    insert("b");
    const char* sql = "SELECT file_hash FROM statements ORDER BY file_hash";
    {
        auto select = reader.prepare_cached(sql).value();
        ASSERT_TRUE(select->step().value());
        EXPECT_EQ(select->text(0).value(), "a");
    }
    insert("c");
    auto select = reader.prepare_cached(sql).value();
    std::vector<std::string> seen;
    while (select->step().value()) seen.push_back(select->text(0).value());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Database, KeepsARollbackJournalAndNothingBesideTheFileOnceClosed) {
    {
        auto connection = open();
        EXPECT_EQ(single(connection, "PRAGMA journal_mode"), "delete");
        save(connection, "hash-1", "/s/a.pdf", StatementContent{});
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(fs::exists(db_path_.native() + suffix)) << suffix;
    }
}

// Older versions kept the store in the log's mode: the first open with
// nobody else in brings it back to the journal, with what the log held.
TEST_F(Database, AStoreLeftInTheLogsModeComesBackToTheJournalWithItsRows) {
    {
        std::optional<Connection> kept_open;
        StoppedChild killed([&] {
            auto connection = open_database(db_path_);
            if (!connection || !connection->execute_batch("PRAGMA journal_mode = WAL")) return false;
            kept_open.emplace(std::move(*connection));
            return save_statement(*kept_open, "left in the log", "/s/a.pdf", "bank-parser.yaml", StatementContent{})
                .has_value();
        });
        ASSERT_TRUE(killed.started());
    }
    ASSERT_TRUE(fs::exists(db_path_.native() + "-wal"));
    {
        auto connection = open();
        EXPECT_EQ(single(connection, "PRAGMA journal_mode"), "delete");
        EXPECT_EQ(single(connection, "SELECT file_hash FROM statements"), "left in the log");
    }
    EXPECT_FALSE(fs::exists(db_path_.native() + "-wal"));
    EXPECT_FALSE(fs::exists(db_path_.native() + "-shm"));
}

// SQLite would make the file 0644 under Debian's umask, and its journal
// with the file's mode: another account would read them all.
TEST_F(Database, TheStoreAndItsJournalAreTheUsersAlone) {
    testing::ScopedUmask umask(022);
    auto connection = open();
    connection.execute_batch("BEGIN; CREATE TABLE t(v); INSERT INTO t VALUES ('account 12345678')").value();
    ASSERT_TRUE(fs::exists(db_path_.native() + "-journal"));
    EXPECT_EQ(testing::mode_of(db_path_.parent_path()), 0700);
    for (const char* suffix : {"", "-journal"}) {
        EXPECT_EQ(testing::mode_of(db_path_.native() + suffix), 0600) << "transactions.sqlite" << suffix;
    }
    connection.execute_batch("COMMIT").value();
}

// A second window of the program: a process of its own, forked before this
// one opens the store (so it carries none of this one's connections), that
// opens the store once told to, answers the count of statements it reads
// and saves one more.
class OtherWindow {
public:
    explicit OtherWindow(const fs::path& database) {
        if (::pipe(go_) != 0 || ::pipe(answer_) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(go_[0]);
            ::close(answer_[1]);
            return;
        }
        ::close(go_[1]);
        ::close(answer_[0]);
        char byte = 0;
        std::string answer = "not told to go";
        if (::read(go_[0], &byte, 1) == 1) {
            auto other = open_database(database);
            answer = other ? single(*other, "SELECT COUNT(*) FROM statements") : other.error().text();
            if (other) save(*other, fmt::format("hash-other-{}", byte), "/s/other.pdf", StatementContent{});
        }
        (void)!::write(answer_[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ~OtherWindow() {
        ::close(go_[1]);
        ::close(answer_[0]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    // Tells it to go and waits, bounded, for its answer.
    std::string answer() {
        if (::write(go_[1], "1", 1) != 1) return "not started";
        ::close(go_[1]);
        go_[1] = -1;
        std::string out;
        pollfd ready{answer_[0], POLLIN, 0};
        while (::poll(&ready, 1, 120'000) == 1) {
            char buffer[256];
            const ssize_t got = ::read(answer_[0], buffer, sizeof buffer);
            if (got <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out + " (no end within two minutes)";
    }

private:
    int go_[2]{-1, -1};
    int answer_[2]{-1, -1};
    pid_t pid_ = -1;
};

// Two windows of the program are two processes on one store: each reads
// what the other writes while both have it open, and writes beside it.
TEST_F(Database, TwoProcessesOfTheProgramShareTheStoreWhileBothHaveItOpen) {
    OtherWindow other(db_path_);
    auto connection = open();
    save(connection, "hash-1", "/s/a.pdf", StatementContent{});
    EXPECT_EQ(other.answer(), "1");
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM statements"), "2");
    save(connection, "hash-3", "/s/c.pdf", StatementContent{});
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM statements"), "3");
}

// What another program (the sqlite3 tool, a second window) gets from the
// store: its answer or its error.
std::string other_program_runs(const fs::path& database, const std::string& sql) {
    const std::string command = fmt::format("sqlite3 -cmd '.timeout 10000' '{}' \"{}\" 2>&1", database.string(), sql);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "sqlite3 could not be started";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

std::string other_program_counts_statements(const fs::path& database) {
    return other_program_runs(database, "SELECT COUNT(*) FROM statements");
}

// Every connection of the program takes the engine's own locks on the
// store's own files, as every other SQLite program does: one reads and
// writes beside the program while it has the store open, however the
// program reads it.
TEST_F(Database, AnotherProgramReadsAndWritesBesideTheStoreWhileItIsOpen) {
    struct Case {
        const char* what;
        std::function<std::string(Connection&)> read_beside;
    };
    const std::vector<Case> cases{
        {"a reader beside the connection",
         [](Connection& connection) {
             auto reader = open_reader_beside(connection);
             return reader ? single(*reader, "SELECT COUNT(*) FROM statements") : reader.error().text();
         }},
        {"a snapshot for a backup",
         [this](Connection&) {
             auto snapshot = database_snapshot(db_path_);
             return snapshot ? std::string("counted") : snapshot.error().text();
         }},
    };
    auto connection = open();
    save(connection, "hash-1", "/s/a.pdf", StatementContent{});
    int expected = 1;
    for (const Case& c : cases) {
        const std::string read = c.read_beside(connection);
        EXPECT_TRUE(read == std::to_string(expected) || read == "counted") << c.what << ": " << read;
        EXPECT_EQ(other_program_counts_statements(db_path_), fmt::format("{}\n", expected)) << c.what;
        save(connection, fmt::format("hash-{}", ++expected), "/s/b.pdf", StatementContent{});
        const std::string wrote = other_program_runs(
            db_path_, fmt::format("UPDATE statements SET parsed_at = 'by another program' WHERE file_hash = 'hash-{}'",
                                  expected));
        EXPECT_EQ(wrote, "") << c.what;
        EXPECT_EQ(single(connection, fmt::format("SELECT parsed_at FROM statements WHERE file_hash = 'hash-{}'", expected)),
                  "by another program")
            << c.what;
    }
}

// An older version of the program kept the log's index out of the
// database's folder and marked its use with shared locks on bytes 120 to
// 128 of "-shm" beside the database; while it has the store open in the
// log's mode, this one is refused in words and writes nothing.
TEST_F(Database, AnOlderVersionKeepingItsIndexElsewhereIsRefusedInWords) {
    { open(); }
    StoppedChild older([&] {
        sqlite3* db = nullptr;  // held open until the kill, as its window would
        if (sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
        if (sqlite3_exec(db, "PRAGMA journal_mode = WAL; SELECT COUNT(*) FROM statements", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
            return false;
        }
        const int fd = ::open((db_path_.native() + "-shm").c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 120;
        lock.l_len = 9;
        return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    });
    ASSERT_TRUE(older.started());
    auto refused = open_database(db_path_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(database_error(refused.error()).text(),
              "database: the store is open in an older version of Kavero Zederarevo; close its windows, then try "
              "again");
    older.kill();
    auto opened = open();
    EXPECT_EQ(single(opened, "PRAGMA journal_mode"), "delete");
}

}  // namespace
}  // namespace kz
