// rule_preview
//
// The rule preview over 100,000 stored rows with 300 rules in three plugins,
// the edited plugin standing in for one of them (goal: under 250 ms), beside
// applying the rules to the same store, which also takes a backup and writes
// every row (goal: at most 3 times the preview). Reading the rows and months
// is printed beside the sqlite3 tool selecting the same columns into
// /dev/null (goal: at most 2 times).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "rule_bench_data.h"
#include "rules/preview_rows.h"
#include "rules/rule_preview.h"
#include "store/apply_rules.h"
#include "store/backups.h"
#include "store/database.h"
#include "store/queries.h"
#include "store/statement_storage.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kStatements = 100;
constexpr int kRowsPerStatement = 1000;
constexpr int kPlugins = 3;
constexpr int kRulesPerPlugin = 100;
constexpr int kPreviewRuns = 7;
constexpr int kApplyRuns = 5;

[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "rule_preview: {}\n", what);
    std::exit(1);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void store_rows(const fs::path& database) {
    auto connection = kz::open_database(database);
    if (!connection) fail(connection.error().text());
    std::mt19937 random(7);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int s = 0; s < kStatements; ++s) {
        kz::StatementContent content;
        for (int i = 0; i < kRowsPerStatement; ++i) {
            kz::StatementRow row;
            row.seq = static_cast<std::uint64_t>(i + 1);
            row.date = std::chrono::year_month_day{std::chrono::year{2020 + s / 12},
                                                   std::chrono::month{static_cast<unsigned>(1 + s % 12)},
                                                   std::chrono::day{static_cast<unsigned>(1 + below(28))}};
            row.description = bench_description(random);
            row.amount = (below(2) ? 1 : -1) * (1 + below(2000)) * 0.75;
            (row.amount < 0 ? row.debit : row.credit) = std::abs(row.amount);
            content.rows.push_back(std::move(row));
        }
        const std::string name = fmt::format("statement-{:03}.pdf", s);
        auto saved = kz::save_statement(*connection, name, database.parent_path() / name, "bench-parser.yaml", content);
        if (!saved) fail(saved.error().text());
    }
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / fmt::format("kz-bench-rule-preview-{}", ::getpid());
    fs::remove_all(root);
    const fs::path plugins = root / "Plugins";
    const fs::path database = root / "Statements" / "transactions.sqlite";
    fs::create_directories(plugins);
    for (int p = 0; p < kPlugins; ++p) {
        std::ofstream(plugins / bench_rule_file_name(p)) << bench_rule_plugin_text(p, kRulesPerPlugin);
    }
    store_rows(database);

    // The edit: the last rule of the first plugin changes its category.
    std::string edited = bench_rule_plugin_text(0, kRulesPerPlugin);
    edited.replace(edited.rfind("Cat "), 4, "Edited ");

    // The backup apply_rules takes first, on its own.
    double backup_seconds = 0;
    {
        auto connection = kz::open_database(database);
        if (!connection) fail(connection.error().text());
        const auto backup_start = Clock::now();
        if (auto backup = kz::backup_database(*connection, database, "bench"); !backup) fail(backup.error().text());
        backup_seconds = seconds_since(backup_start);
    }

    // Applying the rules to the store as it was stored, each time from a
    // copy of it (no connection is open, so the file is the whole store):
    // the first apply classifies every row, and one sample of it is at the
    // mercy of whatever else the machine does. The median is the figure.
    const fs::path as_stored = root / "as-stored.sqlite";
    fs::copy_file(database, as_stored);
    std::vector<double> applies;
    for (int run = 0; run < kApplyRuns; ++run) {
        for (const char* log : {"-wal", "-shm"}) fs::remove(database.native() + log);
        fs::copy_file(as_stored, database, fs::copy_options::overwrite_existing);
        const auto apply_start = Clock::now();
        auto applied = kz::apply_rules_to_database(database, plugins);
        if (!applied) fail(applied.error().text());
        applies.push_back(seconds_since(apply_start));
    }
    std::sort(applies.begin(), applies.end());
    const double apply_seconds = applies[applies.size() / 2];

    // As in the window: one set of held rows, which a write to the store
    // makes stale, so that every preview reads the rows afresh. One sample
    // is at the mercy of whatever ran just before it; the median of several
    // is the figure.
    kz::PreviewRows held;
    std::vector<double> previews;
    kz::RulePreviewResult result;
    for (int run = 0; run < kPreviewRuns; ++run) {
        {
            // A write as the program makes one, on a connection of its own
            // that copies its log back as it closes; to a value the row did
            // not hold before, as rewriting the same bytes commits nothing.
            auto writer = kz::open_database(database);
            if (!writer) fail(writer.error().text());
            const std::string touch = fmt::format(
                "UPDATE statements SET parsed_at = 'bench run {}' WHERE id = (SELECT MIN(id) FROM statements)", run);
            if (auto touched = writer->execute_batch(touch.c_str()); !touched) fail(touched.error().text());
        }
        const auto start = Clock::now();
        auto preview = kz::preview_rule_plugin(plugins, database, bench_rule_file_name(0), edited, held);
        if (!preview) fail(preview.error().text());
        previews.push_back(seconds_since(start));
        result = std::move(*preview);
    }
    std::sort(previews.begin(), previews.end());
    const double median = previews[previews.size() / 2];
    if (!result.errors.empty()) fail(result.errors.front());

    // How much of the preview is reading the stored rows.
    double read_seconds = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto read_start = Clock::now();
        auto connection = kz::open_database(database);
        if (!connection) fail(connection.error().text());
        auto rows = kz::load_transactions(*connection, std::nullopt);
        if (!rows || !kz::load_staged_months(*connection, *rows)) fail("reading the rows failed");
        read_seconds = std::min(read_seconds, seconds_since(read_start));
    }
    // The held rows keep the store open, and while this program has it open
    // no other program may read it: the tool reads it once they are let go.
    held.drop();
    const std::string query =
        "SELECT t.id, t.uuid, t.date, t.description, t.amount, s.file_name, s.plugin, t.kind, t.type, t.category, "
        "t.subcategory, t.rule, t.row_type, t.balance FROM transactions t JOIN statements s ON s.id = t.statement_id "
        "ORDER BY t.date DESC, s.file_name, t.seq; SELECT id, monthYear FROM income UNION ALL SELECT id, monthYear "
        "FROM expenses;";
    double cli_seconds = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto cli_start = Clock::now();
        const std::string command = fmt::format("sqlite3 '{}' \"{}\" > /dev/null", database.native(), query);
        if (std::system(command.c_str()) != 0) fail("sqlite3 failed");
        cli_seconds = std::min(cli_seconds, seconds_since(cli_start));
    }
    fmt::print("{} stored rows, {} rules: {} classified, {} would change\n", result.total, kPlugins * kRulesPerPlugin,
               result.categorised, result.changed);
    fmt::print("rule_preview (median of {} fresh reads): {:8.1f} ms (goal: under 250 ms); fastest {:.1f}, "
               "slowest {:.1f}\n",
               kPreviewRuns, median * 1e3, previews.front() * 1e3, previews.back() * 1e3);
    fmt::print("reading the rows and months: {:8.1f} ms, sqlite3 selecting them: {:.1f} ms, ratio {:.2f} "
               "(goal: at most 2)\n",
               read_seconds * 1e3, cli_seconds * 1e3, read_seconds / cli_seconds);
    fmt::print("apply_rules (median of {}): {:8.1f} ms, {:.2f} times the preview (goal: at most 3); "
               "fastest {:.1f}, slowest {:.1f}; its backup alone {:.1f} ms\n",
               kApplyRuns, apply_seconds * 1e3, apply_seconds / median, applies.front() * 1e3, applies.back() * 1e3,
               backup_seconds * 1e3);
    fs::remove_all(root);
    return 0;
}
