// update_data [FOLDER]
//
// update_data over a statements folder of 10 years of 8 institutions (960
// statement files: half CSV exports of 40 rows, half one-page PDFs), first
// when nothing is stored, then again when nothing changed. The first run is
// printed beside the earlier way of storing (one file after another, each
// statement and each classification committed on its own through a rollback
// journal; goal: at least 4 times faster); the second should cost little
// more than hashing the files, so it is printed beside sha256sum over the
// same files (goal: at most 1.5 times).
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/atomic_file.h"
#include "app/list_files.h"
#include "mail/statement_files.h"
#include "reading/parser_engine.h"
#include "reading/statement_document.h"
#include "rules/load_rule_plugins.h"
#include "store/apply_classification.h"
#include "store/database.h"
#include "store/read_with_parser.h"
#include "store/statement_jobs.h"

// Generates a tree of statement files with two parser plugins and a rule file, then times four
// passes over it. A plain loop reads, parses, saves and classifies one file after another into a
// reference database; update_data_blocking then runs twice on a second database, and sha256sum
// hashes the same files last. The order matters for the two updates, since the second finds
// nothing new only because the first has filled its database. A helper that fails ends the
// process, while errors that an update collects are just printed.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 10 years of 12 months for 8 institutions make 960 files; the 480 CSV ones hold 480 * 40 = 19,200
// rows.
constexpr int kYears = 10;
constexpr int kInstitutions = 8;
constexpr int kCsvRows = 40;

// The column names on the right must match the header line that csv_statement writes.
const char* kCsvParser = R"(name: Bench CSV bank
fileTypes: [csv]
table:
  columns: {date: Date, description: Description, amount: Amount}
)";

const char* kPdfParser = R"(name: Bench PDF bank
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\d\d/\d\d/\d{4}\s'
  pattern: '^(?P<date>\S+) (?P<description>.+?) (?P<amount>-?[\d,]+\.\d\d) (?P<balance>[\d,]+\.\d\d)$'
)";

// SALARY and GROCER are words that csv_statement puts in its descriptions; change them in both
// places, or those rules match no CSV row.
const char* kRules = R"(name: Bench rules
rules:
  - {kind: income, type: active, category: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Groceries, match: {description: GROCER}}
  - {kind: expense, type: non-essential, category: Other, match: {direction: out}}
)";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Marked noreturn because callers use a result's value straight after the check that calls this.
[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "update_data: {}\n", what);
    std::exit(1);
}

// Makes the missing parent folders, so main need not create the tree first. The temporary stream
// closes at the end of its statement, before a later step can read the file.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same arguments give the same text. The dates set months apart and the amounts set
// institutions apart, so no two files share their bytes; statements are looked up by hash, and
// equal files would count as one already stored.
std::string csv_statement(int year, int month, int institution) {
    std::string text = "Date,Description,Amount\n";
    for (int i = 0; i < kCsvRows; ++i) {
        // The test for 10 comes first, so row 30 is a salary although 3 divides it too. The 40
        // rows come out as 4 salaries, 12 grocers and 24 card payments.
        const char* what = i % 10 == 0 ? "SALARY ACME CORP" : i % 3 == 0 ? "GROCER HIGH ST" : "CARD PAYMENT SHOP";
        // Salaries are positive and the rest negative. Year 2016, month 1, institution 2, row 3
        // gives "2016-01-04,GROCER HIGH ST 3,-23.20": 2 * 10 + 3 = 23, and (2016 + 1 + 3) % 100 =
        // 20.
        text += fmt::format("{:04}-{:02}-{:02},{} {},{}{}.{:02}\n", year, month, i % 28 + 1, what, i,
                            i % 10 == 0 ? "" : "-", institution * 10 + i, (year + month + i) % 100);
    }
    return text;
}

std::string read_whole(const fs::path& path) {
    auto bytes = kz::read_file(path);
    if (!bytes) fail(bytes.error().text());
    return *bytes;
}

// sha256sum over the files, its output thrown away; run without a shell.
double sha256sum_seconds(const std::vector<std::string>& files) {
    // The array points into the strings of `files`, which must stay unchanged until the child has
    // started. The casts only fit the parameter type of posix_spawnp, which does not write to the
    // arguments.
    std::vector<char*> argv{const_cast<char*>("sha256sum")};
    for (const auto& f : files) argv.push_back(const_cast<char*>(f.c_str()));
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as its descriptor 1, so this process keeps its own standard output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Started before the spawn and read after the wait, so the cost of starting the program is
    // part of the figure.
    const auto start = Clock::now();
    pid_t pid = 0;
    // Looks the program up in PATH. A failure comes back as the return value, not as -1 with
    // errno.
    if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv.data(), environ) != 0) fail("cannot run sha256sum");
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    // The exit code means something only after a normal exit, so that is tested first. A file that
    // sha256sum cannot read also ends here, through its non-zero status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("sha256sum failed");
    return seconds;
}

// Reads the first summary alone, as main passes one account; at() throws if the result is empty.
void report(const char* what, double seconds, const std::vector<kz::AccountSummary>& result) {
    const auto& s = result.at(0).summary;
    fmt::print("{:<28} {:8.3f} s   parsed {:4}  already {:4}  rows {:6}  errors {}\n", what, seconds, s.parsed,
               s.already_parsed, s.rows, s.errors.size());
    for (const auto& e : s.errors) fmt::print("  {}\n", e);
}

// The earlier way, for reference: every file read, stored and classified in
// turn, each save and each classification a commit of its own, synced
// through a rollback journal.
double one_commit_per_statement_seconds(const kz::EmailAccount& account, const kz::Settings& settings) {
    // Opening the database, loading the rules and compiling the parsers all fall inside the time,
    // as the update's own preparation does when main times it from outside.
    const auto start = Clock::now();
    auto connection = kz::open_database(settings.database_path);
    if (!connection) fail(connection.error().text());
    if (!connection->execute_batch("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL")) fail("journal mode");
    const auto rules = kz::load_rule_plugins(settings.plugins_dir);
    // Keyed by plugin file name, so each parser is compiled once, at the first file that needs it,
    // and not again for the other files.
    std::map<std::string, kz::LoadedParserPlugin> parsers;
    std::size_t rows = 0;
    for (const auto& file : kz::collect_statement_files(account, std::nullopt)) {
        // Used without a check for end(): the files were collected from this same account, so
        // their sender ids are expected among its senders.
        const auto& sender = *std::find_if(account.senders.begin(), account.senders.end(),
                                           [&](const auto& s) { return s.id == file.sender_id; });
        // Needs a sender with a parser plugin; main gives one to every sender it makes.
        const std::string& plugin_file = *sender.parser_plugin;
        if (!parsers.contains(plugin_file)) {
            auto compiled = kz::compile_parser_plugin(read_whole(fs::path(settings.plugins_dir) / plugin_file));
            if (!compiled) fail("plugin");
            parsers.emplace(plugin_file, std::move(*compiled));
        }
        const auto& plugin = parsers.at(plugin_file);
        const std::string bytes = read_whole(*file.path);
        const std::string hash = kz::file_hash(bytes);
        // Goes on only if the lookup worked and found no plugin recorded for this hash.
        if (auto stored = kz::plugin_of_statement(*connection, hash); !stored || *stored) continue;
        auto document = kz::read_statement_file(*file.path, bytes, std::nullopt, kz::plugin_sheet(plugin));
        if (!document) fail(document.error());
        const auto output = kz::run_parser_plugin(plugin, *document);
        auto saved = kz::save_statement(*connection, hash, *file.path, plugin_file, kz::statement_content(output));
        if (!saved) fail(saved.error().text());
        rows += *saved;
        // Finds the statement by its hash, so it has to come after the save.
        if (auto counts = kz::apply_classification(*connection, rules.loaded, hash); !counts)
            fail(counts.error().text());
    }
    const double seconds = seconds_since(start);
    fmt::print("{:<28} {:8.3f} s   rows {:6}\n", "one commit per statement", seconds, rows);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / fmt::format("kz-bench-update-{}", getpid());
    // A database left in the folder would already hold the statements, and the first run would
    // then have nothing to store.
    if (fs::exists(root)) fail(fmt::format("{} exists; give a new folder", root.string()));
    // Read before anything is written, so a missing fixture ends the run without leaving a folder
    // behind.
    const std::string pdf = read_whole(fs::path(KZ_BENCH_DIR).parent_path() / "tests/fixtures/reading/statement.pdf");

    kz::Settings settings;
    settings.plugins_dir = (root / "Plugins").string();
    settings.database_path = (root / "Statements/transactions.sqlite").string();
    write(root / "Plugins/csv-parser.yaml", kCsvParser);
    write(root / "Plugins/pdf-parser.yaml", kPdfParser);
    write(root / "Plugins/bench-rule.yaml", kRules);

    kz::EmailAccount account;
    account.id = "bench";
    account.label = "Bench";
    account.save_path = (root / "Statements").string();
    for (int i = 0; i < kInstitutions; ++i) {
        // Even numbers get the CSV parser and odd ones the PDF parser, four institutions each.
        account.senders.push_back({fmt::format("s{}", i), fmt::format("bank{}@example.com", i), fmt::format("Bank {}", i),
                                   "", false, i % 2 ? "pdf-parser.yaml" : "csv-parser.yaml"});
    }
    std::vector<std::string> files;
    // Must be a reference: the institution number for csv_statement is worked out below from the
    // sender's position in the vector, by subtracting addresses.
    for (const auto& sender : account.senders) {
        const bool is_pdf = *sender.parser_plugin == "pdf-parser.yaml";
        // Folder and prefix come from the library's own functions, so that the files lie where
        // collect_statement_files looks for them.
        const fs::path folder = kz::sender_folder(account, sender);
        const std::string prefix = kz::statement_file_prefix(account, sender);
        for (int y = 0; y < kYears; ++y) {
            for (int m = 1; m <= 12; ++m) {
                const std::string month = fmt::format("{:04}-{:02}", 2016 + y, m);
                const fs::path file = folder / month / (prefix + month + (is_pdf ? ".pdf" : ".csv"));
                // Bytes after the end of a PDF are ignored by readers but
                // give every file its own identity.
                write(file, is_pdf ? pdf + fmt::format("%{}{}\n", sender.id, month)
                                   : csv_statement(2016 + y, m, static_cast<int>(&sender - account.senders.data())));
                files.push_back(file.string());
            }
        }
    }
    // Answers every request with "no password" and not with an error.
    const kz::StatementPasswordReader no_passwords = [](std::string_view, std::string_view)
        -> kz::Result<std::optional<std::string>> { return std::nullopt; };
    const std::vector<kz::EmailAccount> accounts{account};
    fmt::print("{} statement files of {} institutions over {} years in {}\n", files.size(), kInstitutions, kYears,
               root.string());

    // Same plugins but another database, so neither way of storing finds the other's statements.
    kz::Settings reference_settings = settings;
    reference_settings.database_path = (root / "Reference/transactions.sqlite").string();
    const double reference = one_commit_per_statement_seconds(account, reference_settings);
    auto start = Clock::now();
    auto first = kz::update_data_blocking(accounts, settings, std::nullopt, std::nullopt, no_passwords);
    const double first_seconds = seconds_since(start);
    report("update_data, first run", first_seconds, first);
    // The reference time over ours: 12 s against 3 s prints 4.0.
    fmt::print("  {:.1f} times faster than one commit per statement (goal: at least 4)\n", reference / first_seconds);
    start = Clock::now();
    // Same accounts and settings as before; the database filled by the first run is what makes
    // this one find nothing new.
    auto second = kz::update_data_blocking(accounts, settings, std::nullopt, std::nullopt, no_passwords);
    const double second_seconds = seconds_since(start);
    report("update_data, nothing new", second_seconds, second);
    const double hashing = sha256sum_seconds(files);
    fmt::print("{:<28} {:8.3f} s\n", "sha256sum over the files", hashing);
    fmt::print("  nothing new takes {:.2f} times sha256sum (goal: at most 1.5)\n", second_seconds / hashing);
    // Only the default folder is removed. One named on the command line stays for inspection, and
    // the next run then needs another name.
    if (argc <= 1) fs::remove_all(root);
    return 0;
}
