// kvr_files [FOLDER]
//
// kvr_files over a Kavero data set whose networth table has 200,000 rows
// (and eight smaller tables), printed beside python3's csv module reading the
// same files plus sha256sum hashing them: reading a data set should cost no
// more than those two together. Then data_rows' JSON for 100,000 staged rows
// beside python3 dumping the same rows from the same database as JSON.
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvr/kvr_commands.h"
#include "records/json_record.h"
#include "store/database.h"

// Measures two reads, each beside other programs doing similar work on the same data. First
// write_data_set creates the CSV files, kvr_data_sets_for_store reads them, and run_seconds times
// python3 and sha256sum on the same paths. Then write_staged_rows fills a database, which
// staged_rows_for_store and a python3 script both turn into JSON. The calls into the library are
// timed by best_of_three, and a failure in any timed step ends the program through fail.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNetworthRows = 200'000;
constexpr int kStagedRows = 100'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "{}\n", what);
    std::exit(1);
}

// A program run without a shell, its output thrown away; answers its seconds.
double run_seconds(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which is taken by value and so stays alive and
    // writable until the program has started. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected, in the child alone, so error messages still reach the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) fail("cannot run " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Taken right after the wait, so it covers the program's start, its work and its exit.
    const double seconds = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    // A program that fails early would look fast, so its time is not used.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args[0] + " failed");
    return seconds;
}

// Writes the nine tables and returns their paths, which main passes on as arguments to the other
// programs. All the names share one ending, so they differ only in the table name.
std::vector<std::string> write_data_set(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    // The row parameter is generic, so each table can pass its own lambda from row number to CSV
    // line. The stream closes when the call returns, which leaves each file complete before
    // anything reads it.
    const auto table = [&](const std::string& name, const std::string& header, int rows, auto row) {
        const fs::path path = folder / (name + "_20250131_184502.csv");
        std::ofstream out(path, std::ios::binary);
        out << header << '\n';
        for (int i = 0; i < rows; ++i) out << row(i) << '\n';
        files.push_back(path);
    };
    // Row 5 reads 8000000000000005,Asset,Bank 5,"Savings, account 5",15.05,2015-06,1,Car. The
    // comma inside the quotes means that splitting at commas alone would give a wrong field count.
    // The goal is empty except on every fifth row.
    table("networth", "id,type,category,description,amount,monthYear,isEmergencyFund,goal", kNetworthRows, [](int i) {
        return fmt::format("{},Asset,Bank {},\"Savings, account {}\",{}.{:02},20{:02}-{:02},{},{}", 8000000000000000 + i,
                           i % 7, i, i * 3, i % 100, 10 + i % 15, 1 + i % 12, i % 2, i % 5 ? "" : "Car");
    });
    for (const char* name : {"income", "expense"}) {
        table(name, "id,type,category,description,amount,monthYear", 5000,
              [](int i) { return fmt::format("{},Essential,Rent,Flat {},{}.5,2024-{:02}", i + 1, i, i, 1 + i % 12); });
    }
    table("goals", "id,name,target,current,deadline,description,colorValue", 20,
          [](int i) { return fmt::format("{},Goal {},1000,0,,,4278426597", i + 1, i); });
    table("ef", "id,monthYear,balance,contribution,note", 120, [](int i) { return fmt::format("{},2024-01,5,1,", i + 1); });
    table("settings", "key,value", 3, [](int i) { return fmt::format("key{},value", i); });
    table("planned", "category,pct", 10, [](int i) { return fmt::format("Cat {},10", i); });
    // The six commas after the balance leave the remaining columns empty, so each row still has
    // the nine fields of its header.
    table("accounts", "id,name,balance,note,startDate,stopDate,interestRate,comments,nominee", 30,
          [](int i) { return fmt::format("{},Account {},100,,,,,,", i + 1, i); });
    table("transfer_rules", "id,fromAccountId,toAccountId,amount,dayOfMonth,note", 5,
          [](int i) { return fmt::format("{},1,2,50,{},", i + 1, i + 1); });
    return files;
}

// Nothing here creates the networth table, so the insert relies on open_database having set it up
// in the new file.
void write_staged_rows(const fs::path& database) {
    auto connection = kz::open_database(database);
    if (!connection) fail(connection.error().text());
    // One transaction holds all the inserts; otherwise SQLite would commit each of the 100,000
    // rows by itself, which is far slower.
    if (!connection->execute_batch("BEGIN")) fail("begin");
    auto insert = connection->prepare(
        "INSERT INTO networth (id, type, category, description, amount, monthYear, isEmergencyFund, goal, account) "
        "VALUES (?1, 'asset', ?2, ?3, ?4, ?5, 0, NULL, 'Main')");
    if (!insert) fail(insert.error().text());
    for (int i = 0; i < kStagedRows; ++i) {
        // The values bound below are views into these strings, so the strings must live until the
        // row has run.
        const std::string id = fmt::format("row-{}", i);
        const std::string category = fmt::format("Category {}", i % 40);
        const std::string description = fmt::format("Description {}", i);
        const std::string month = fmt::format("20{:02}-{:02}", 10 + i % 15, 1 + i % 12);
        (void)insert->bind(1, std::string_view(id));
        (void)insert->bind(2, std::string_view(category));
        (void)insert->bind(3, std::string_view(description));
        (void)insert->bind(4, i * 1.25);
        (void)insert->bind(5, std::string_view(month));
        if (!insert->run()) fail("insert");
        // A statement that has run must be reset before new values can be bound to it for the next
        // row.
        insert->reset();
    }
    // Until the commit, other connections do not see the rows, and python3 reads them through its
    // own.
    if (!connection->execute_batch("COMMIT")) fail("commit");
}

template <typename F>
double best_of_three(F work) {
    // Starts above any real time, so the first round replaces it. The minimum keeps the round
    // least disturbed by other work on the machine.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kz-bench-kvr-files";
    // Removes the folder with everything in it, here and again at the end, so an argument must
    // name a folder that holds nothing worth keeping.
    fs::remove_all(root);
    const auto files = write_data_set(root / "kavero");

    kz::Settings settings;
    settings.kvr_folder = (root / "kavero").string();
    std::size_t bytes = 0;
    const double ours = best_of_three([&] {
        auto set = kz::kvr_data_sets_for_store(settings);
        if (!set) fail(set.error().text());
        // Turning the answer into text is part of the timed work, and its length is printed later.
        bytes = kz::json::to_json_text(*set).size();
    });
    // The script keeps each file's rows in a list, so python3 parses every field. It prints
    // nothing.
    std::vector<std::string> python{"python3", "-c",
                                    "import csv, sys\n"
                                    "for n in sys.argv[1:]:\n"
                                    "    with open(n, newline='', encoding='utf-8-sig') as f: rows = list(csv.reader(f))\n"};
    // The paths follow the script text, where Python finds them as sys.argv[1:].
    python.insert(python.end(), files.begin(), files.end());
    std::vector<std::string> sha{"sha256sum"};
    sha.insert(sha.end(), files.begin(), files.end());
    const double python_csv = run_seconds(python);
    const double sha256sum = run_seconds(sha);
    fmt::print("kvr_files, {} networth rows ({} bytes of JSON)\n", kNetworthRows, bytes);
    fmt::print("{:<36} {:8.3f} s\n", "kvr_files (read + JSON answer)", ours);
    fmt::print("{:<36} {:8.3f} s\n", "python3 csv read", python_csv);
    fmt::print("{:<36} {:8.3f} s\n", "sha256sum", sha256sum);
    fmt::print("{:<36} {:8.3f} s\n", "goal: python csv + sha256sum", python_csv + sha256sum);

    const fs::path database = root / "transactions.sqlite";
    // Filling the database stays outside the timed work.
    write_staged_rows(database);
    const double rows_json = best_of_three([&] {
        auto text = kz::staged_rows_for_store(database, kz::Table::Networth);
        if (!text) fail(text.error().text());
        bytes = text->size();
    });
    // zip pairs keys and columns by position, so the two lists must keep the same order; the id
    // column comes out as sourceId. Sorting and building the JSON text both fall within the
    // measured time.
    const double python_json = run_seconds(
        {"python3", "-c",
         "import json, sqlite3, sys\n"
         "c = sqlite3.connect(sys.argv[1])\n"
         "rows = c.execute('SELECT id, type, category, description, amount, monthYear, isEmergencyFund, goal, "
         "account FROM networth ORDER BY monthYear DESC, type, category, description').fetchall()\n"
         "keys = ['sourceId', 'type', 'category', 'description', 'amount', 'monthYear', 'isEmergencyFund', 'goal', "
         "'account']\n"
         "print(json.dumps([dict(zip(keys, r)) for r in rows]))\n",
         database.string()});
    fmt::print("\ndata_rows, {} staged rows ({} bytes of JSON)\n", kStagedRows, bytes);
    fmt::print("{:<36} {:8.3f} s\n", "data_rows (query + JSON answer)", rows_json);
    fmt::print("{:<36} {:8.3f} s\n", "python3 sqlite3 + json.dumps", python_json);
    fs::remove_all(root);
}
