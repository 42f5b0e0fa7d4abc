// store_throughput [FOLDER]
//
// Rows per second of the statement store's two bulk writes, each beside the
// sqlite3 command-line tool importing the same rows in one transaction:
//   1. storing 1,000 statements of 100 rows, each statement all or nothing,
//      in the batches a statement run commits them in (goal: at least 0.8
//      times the tool); one commit per statement is printed beside;
//   2. opening a file from before row identities, whose 200,000 rows all get
//      their identity in the back-fill.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/database.h"
#include "store/statement_storage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times the statement store's own writes on generated data and sets them beside the sqlite3 tool
// running a script with as many rows. The inputs are ready before a clock starts: contents in
// memory, scripts and old-schema tables on disk. Both measurements work in one folder, which main
// empties first and removes at the end. An error on the way ends the process, so a printed figure
// means the steps before it succeeded.
constexpr int kStatements = 1000;
constexpr int kRowsPerStatement = 100;
// Must stay a multiple of kBackfillRowsPerStatement: the script writes 200,000 / 500 = 400 whole
// statements, while report() divides this full count by the time.
constexpr int kBackfillRows = 200'000;
constexpr int kBackfillRowsPerStatement = 500;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Does not return: must() takes the value out of its result right after this call. std::exit skips
// the destructors of main's locals and its final remove_all, so the folder stays behind.
void fail(const std::string& what) {
    fmt::print(stderr, "store_throughput: {}\n", what);
    std::exit(1);
}

// Turns a failed store call into the end of the run, so the timed code needs no error handling of
// its own.
template <typename T>
T must(kz::DbResult<T> result) {
    if (!result) fail(result.error().text());
    // A DbResult<void> has no value to hand back, so the return is compiled only for the other
    // types.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

kz::StatementContent statement_content(int statement) {
    kz::StatementContent content;
    content.fields = {{"account", fmt::format("NL{:04}", statement)}};
    for (int i = 1; i <= kRowsPerStatement; ++i) {
        kz::StatementRow row;
        row.seq = static_cast<std::uint64_t>(i);
        // The day runs from 1 to 28 and so exists in any month: row 27 gets day 28, row 28 starts
        // again at day 1.
        row.date = std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{3},
                                               std::chrono::day{static_cast<unsigned>(1 + i % 28)}};
        row.description = fmt::format("Payment {} of statement {}", i, statement);
        // A debit is stored twice, negative as the amount and positive as the debit: row 3 has
        // -3.75 and 3.75.
        row.amount = -(i * 1.25);
        row.debit = i * 1.25;
        row.page = 1;
        content.rows.push_back(std::move(row));
    }
    return content;
}

// The time covers starting the shell and the tool and parsing the SQL text, not just the inserts.
double time_cli(const fs::path& database, const fs::path& script) {
    const auto start = Clock::now();
    const std::string command = fmt::format("sqlite3 '{}' < '{}'", database.native(), script.native());
    if (std::system(command.c_str()) != 0) fail("sqlite3 failed: " + command);
    return seconds_since(start);
}

// The same statements and rows as statement_content, as one transaction of
// INSERTs for the command-line tool.
void write_statements_script(const fs::path& script) {
    // The stream closes when the function returns, so the script is complete on disk before
    // time_cli starts the tool.
    std::ofstream out(script);
    out << "PRAGMA foreign_keys = ON;\nBEGIN;\n";
    for (int s = 0; s < kStatements; ++s) {
        // The id is written out, counting from 1, so that the field and transaction rows can name
        // their statement without looking it up.
        out << fmt::format(
            "INSERT INTO statements (id, file_hash, file_path, file_name, plugin, parsed_at) "
            "VALUES ({0}, 'hash-{0}', '/s/{0}.pdf', '{0}.pdf', 'bench-parser.yaml', "
            "'2024-04-01 10:00:00');\n"
            "INSERT INTO statement_fields VALUES ({0}, 'account', 'NL{0:04}');\n",
            s + 1);
        for (int i = 1; i <= kRowsPerStatement; ++i) {
            // The uuid is made from the statement and row numbers, which keeps it distinct: s = 0,
            // i = 1 gives statement_id 1, day 02, debit 1.25, amount -1.25 and uuid u-0-1.
            out << fmt::format(
                "INSERT INTO transactions (statement_id, seq, date, description, debit, credit, "
                "amount, balance, page, uuid, row_type) VALUES ({}, {}, '2024-03-{:02}', "
                "'Payment {} of statement {}', {}, NULL, {}, NULL, 1, 'u-{}-{}', 'transaction');\n",
                s + 1, i, 1 + i % 28, i, s, i * 1.25, -(i * 1.25), s, i);
        }
    }
    out << "COMMIT;\n";
}

void write_backfill_script(const fs::path& script) {
    std::ofstream out(script);
    out << "BEGIN;\n";
    for (int s = 0; s < kBackfillRows / kBackfillRowsPerStatement; ++s) {
        // With no column list, the six values must follow the column order of kOldSchema.
        out << fmt::format(
            "INSERT INTO statements VALUES ({0}, 'old-{0}', '/s/{0}.pdf', '{0}.pdf', "
            "'bench-parser.yaml', '2024-04-01 10:00:00');\n",
            s + 1);
        for (int i = 1; i <= kBackfillRowsPerStatement; ++i) {
            // Leaves the nullable columns empty. seq starts again at 1 in each statement, which
            // UNIQUE (statement_id, seq) allows.
            out << fmt::format(
                "INSERT INTO transactions (statement_id, seq, date, description, amount) "
                "VALUES ({}, {}, '2024-03-01', 'Old row {}', -1.5);\n",
                s + 1, i, i);
        }
    }
    out << "COMMIT;\n";
}

// The transactions table has no uuid column here; the rows put into it are the ones the back-fill
// works on.
constexpr const char* kOldSchema = R"sql(
CREATE TABLE statements (
    id INTEGER PRIMARY KEY, file_hash TEXT NOT NULL UNIQUE, file_path TEXT NOT NULL,
    file_name TEXT NOT NULL, plugin TEXT NOT NULL, parsed_at TEXT NOT NULL);
CREATE TABLE transactions (
    id INTEGER PRIMARY KEY,
    statement_id INTEGER NOT NULL REFERENCES statements(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL, date TEXT NOT NULL, description TEXT NOT NULL, debit REAL,
    credit REAL, amount REAL NOT NULL, balance REAL, page INTEGER, category TEXT,
    UNIQUE (statement_id, seq));
)sql";

// Both times are in seconds: 100,000 rows in 0.5 s print as 200000 rows/s.
void report(const char* what, int rows, double ours, double cli) {
    fmt::print("{:<44} {:>10.0f} rows/s   sqlite3 CLI {:>10.0f} rows/s   ({:.2f} s vs {:.2f} s)\n",
               what, rows / ours, rows / cli, ours, cli);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1])
                                     : fs::temp_directory_path() /
                                           fmt::format("kz-store-bench-{}", ::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);

    // 1. Storing statements.
    std::vector<kz::StatementContent> contents;
    for (int s = 0; s < kStatements; ++s) contents.push_back(statement_content(s));
    // One transaction per statement inside the batch's one commit, as
    // statement processing stores them.
    double ours = 0;
    {
        // Opened before the clock starts, so creating the file and its tables is not counted.
        auto connection = must(kz::open_database(folder / "store.sqlite"));
        const auto start = Clock::now();
        auto batch = must(kz::Transaction::begin(connection));
        for (int s = 0; s < kStatements; ++s) {
            must(kz::save_statement(connection, fmt::format("hash-{}", s),
                                    fmt::format("/s/{}.pdf", s), "bench-parser.yaml", contents[s]));
        }
        // Inside the timed span, just as the tool's time includes its COMMIT.
        must(batch.commit());
        ours = seconds_since(start);
    }
    double one_commit_each = 0;
    {
        // The same hashes are stored again, so this run needs a database of its own. No outer
        // transaction is begun here.
        auto connection = must(kz::open_database(folder / "single.sqlite"));
        const auto start = Clock::now();
        for (int s = 0; s < kStatements; ++s) {
            must(kz::save_statement(connection, fmt::format("hash-{}", s),
                                    fmt::format("/s/{}.pdf", s), "bench-parser.yaml", contents[s]));
        }
        one_commit_each = seconds_since(start);
    }
    {
        // The returned connection is a temporary that ends with this statement, so it is closed
        // before the tool opens the file.
        must(kz::open_database(folder / "cli-store.sqlite"));  // the same schema, empty
    }
    write_statements_script(folder / "statements.sql");
    const double cli = time_cli(folder / "cli-store.sqlite", folder / "statements.sql");
    report("store 1,000 statements of 100 rows", kStatements * kRowsPerStatement, ours, cli);
    // The row counts cancel out, leaving the tool's time over ours: 0.4 s against 0.5 s gives
    // 0.80.
    fmt::print("  ratio to the tool {:.2f} (goal: at least 0.80); one commit per statement: {:.0f} rows/s\n",
               cli / ours, kStatements * kRowsPerStatement / one_commit_each);

    // 2. Identity back-fill on open.
    write_backfill_script(folder / "backfill.sql");
    {
        // Connection::open with the old tables made by hand, because open_database is the step to
        // be timed below.
        auto old = must(kz::Connection::open(folder / "old.sqlite"));
        must(old.execute_batch(kOldSchema));
    }
    const double cli_import = time_cli(folder / "old.sqlite", folder / "backfill.sql");
    // The block below ends before the clock is read, so closing the migrated database counts as
    // well as opening it.
    const auto start = Clock::now();
    {
        auto migrated = must(kz::open_database(folder / "old.sqlite"));
    }
    const double backfill = seconds_since(start);
    report("open with identity back-fill of 200,000 rows", kBackfillRows, backfill, cli_import);

    fs::remove_all(folder);
    return 0;
}
