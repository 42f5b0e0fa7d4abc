#include "store/statement_versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "../temp_folder.h"
#include "kvr/export.h"
#include "reading/parser_validation.h"
#include "store/parser_run.h"
#include "store/process_statements.h"
#include "store/read_with_parser.h"
#include "store/removal.h"
#include "store/row_identity.h"
#include "store_test_support.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing_support::column_of;
using testing_support::single;

constexpr const char* kCsvParser = R"(name: Bank CSV
fileTypes: [csv]
fields:
  account: 'Account (\d+)'
table:
  columns: {date: Date, description: Description, amount: Amount}
balances:
  pattern: '^(?P<description>Closing balance)\t+(?P<balance>[\d.]+)$'
)";

constexpr const char* kRules = R"(name: Rules
rules:
  - {kind: asset, category: Bank, match: {description: '^Closing balance'}}
  - {kind: income, type: active, category: Salary, match: {direction: in}}
  - {kind: expense, type: essential, category: Shop, match: {direction: out}}
)";

// A CSV statement as the bank's exporter writes it: the account, the rows,
// the closing balance.
struct Csv {
    std::vector<std::string> rows;
    std::string closing = "1234.56";
    std::string account = "111";

    std::string text() const {
        std::string out = "Account " + account + "\nDate,Description,Amount\n";
        for (const auto& r : rows) out += r + "\n";
        if (!closing.empty()) out += "Closing balance,," + closing + "\n";
        return out;
    }
};

// April: a salary, ten card payments and the closing balance, 12 rows.
std::vector<std::string> april_rows() {
    std::vector<std::string> rows{"2026-04-01,Salary,2500.00"};
    for (int i = 1; i <= 10; ++i) rows.push_back(fmt::format("2026-04-{:02},Card payment {},-{}.50", i + 2, i, i * 3));
    return rows;
}

// April sent again: two payments corrected, the rest and the balance as before.
std::vector<std::string> corrected_april_rows() {
    auto rows = april_rows();
    rows[3] = "2026-04-05,Card payment 3,-19.00";
    rows[7] = "2026-04-09,Card payment 7,-2.00";
    return rows;
}

class StatementVersions : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.write("Plugins/bank-parser.yaml", kCsvParser);
        folder_.write("Plugins/rules.yaml", kRules);
        settings_.plugins_dir = (folder_ / "Plugins").string();
        use_database("Statements/transactions.sqlite");
        account_.id = "a";
        account_.label = "Me";
        account_.save_path = (folder_ / "Statements").string();
        account_.senders.push_back({"s1", "x@bank.example", "Bank", "", false, "bank-parser.yaml"});
    }

    void use_database(const std::string& rel) { settings_.database_path = (folder_ / rel).string(); }

    // A statement file of the sender in a month folder, as the saver names it.
    std::string put(const std::string& month, const std::string& name, const Csv& csv) {
        const std::string rel = "Statements/Bank/" + month + "/Me - Bank - " + name;
        folder_.write(rel, csv.text());
        return (folder_ / rel).string();
    }

    ReceivedFile received(const std::string& path) const {
        ReceivedFile f;
        f.sender_id = "s1";
        f.file_name = fs::path(path).filename().string();
        f.path = path;
        f.save = SaveOutcome::AlreadySaved;
        return f;
    }

    ImportSummary run(const std::vector<std::string>& paths, bool reread = false) {
        std::vector<ReceivedFile> files;
        for (const auto& p : paths) files.push_back(received(p));
        return process_statement_files(settings_, account_, files, reread, no_passwords_);
    }

    // What a sync reads: every statement file of the sender.
    ImportSummary run_all(bool reread = false) {
        return process_statement_files(settings_, account_, collect_statement_files(account_, std::nullopt), reread,
                                       no_passwords_);
    }

    Connection db() { return open_database(settings_.database_path).value(); }

    std::vector<std::string> stored_files() {
        auto connection = db();
        return column_of(connection, "SELECT file_name FROM statements ORDER BY file_name");
    }

    // Every staged row's id, the three tables together, sorted.
    std::vector<std::string> staged_ids() {
        auto connection = db();
        return column_of(connection,
                         "SELECT id FROM income UNION ALL SELECT id FROM expenses UNION ALL SELECT id FROM networth "
                         "ORDER BY 1");
    }

    // The staged ids a statement of these bytes gives its rows.
    static std::vector<std::string> ids_of(const Csv& csv) {
        std::vector<std::string> ids;
        for (std::uint64_t seq = 1; seq <= csv.rows.size() + (csv.closing.empty() ? 0 : 1); ++seq)
            ids.push_back(transaction_uuid(file_hash(csv.text()), seq));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    TempFolder folder_;
    Settings settings_;
    EmailAccount account_;
    StatementPasswordReader no_passwords_ = testing_support::no_statement_password;
};

// The bank sends April again under the same name: the saver keeps it as
// "april (2).csv". The month holds its 12 rows once, the later version's,
// with one closing balance, and the earlier file stays, noted as replaced.
TEST_F(StatementVersions, ACorrectedStatementTakesTheEarlierOnesPlace) {
    const Csv april{april_rows()}, corrected{corrected_april_rows()};
    const std::string first = put("2026-04", "april.csv", april);
    ASSERT_EQ(run({first}).parsed, 1u);
    const std::string second = put("2026-04", "april (2).csv", corrected);
    const auto summary = run({first, second});
    EXPECT_EQ(summary.parsed, 1u);
    EXPECT_EQ(summary.already_parsed, 1u);
    EXPECT_TRUE(summary.errors.empty()) << summary.errors.front();

    EXPECT_EQ(stored_files(), std::vector<std::string>{"Me - Bank - april (2).csv"});
    auto connection = db();
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM transactions"), "12");
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM networth"), "1");
    EXPECT_EQ(single(connection, "SELECT SUM(amount) FROM networth"), "1234.56");
    EXPECT_EQ(staged_ids(), ids_of(corrected));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(testing_support::rows_of(connection, "SELECT file_name, replaced_by FROM replaced_statements"),
              (std::vector<std::vector<std::string>>{{"Me - Bank - april.csv", file_hash(corrected.text())}}));
    // Later runs leave it so, and count the earlier file as read.
    const auto again = run_all();
    EXPECT_EQ(again.parsed, 0u);
    EXPECT_EQ(again.already_parsed, 2u);
    EXPECT_EQ(staged_ids(), ids_of(corrected));
}

// Whichever file a run meets first, in one run or two, and after a re-read
// of everything, the later version is the one stored.
TEST_F(StatementVersions, TheOutcomeDoesNotHangOnTheOrderOfReading) {
    const Csv corrected{corrected_april_rows()};
    const std::string first = put("2026-04", "april.csv", Csv{april_rows()});
    const std::string numbered = put("2026-04", "april (2).csv", corrected);
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> runs;
    };
    const std::vector<Case> cases{
        {"earlier first", {{first}, {numbered}}},
        {"later first", {{numbered}, {first}}},
        {"both in one run, earlier first", {{first, numbered}}},
        {"both in one run, later first", {{numbered, first}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        use_database(fmt::format("case-{}/transactions.sqlite", i));
        for (const auto& r : cases[i].runs) run(r);
        EXPECT_EQ(stored_files(), std::vector<std::string>{"Me - Bank - april (2).csv"});
        EXPECT_EQ(staged_ids(), ids_of(corrected));
        run_all(true);
        EXPECT_EQ(stored_files(), std::vector<std::string>{"Me - Bank - april (2).csv"});
        EXPECT_EQ(staged_ids(), ids_of(corrected));
    }
}

// Statements of one sender that are not versions of one another are all
// read, as before: two accounts' statements under one name, statements that
// overlap only in part, and copies that came in another month.
TEST_F(StatementVersions, StatementsThatAreNotVersionsOfOneAnotherAreAllRead) {
    // Its closing balance has the date of April's: that of the last row.
    const std::vector<std::string> savings{"2026-04-01,Interest,0.40", "2026-04-12,Transfer in,100.00"};
    const std::vector<std::string> same_fee{april_rows()[1], "2026-04-20,Interest,0.40", "2026-04-30,Transfer in,100.00"};
    std::vector<std::string> march_and_april{"2026-03-20,Salary,2500.00", "2026-03-25,Card payment 0,-1.50"};
    for (const auto& r : april_rows()) march_and_april.push_back(r);
    auto april_and_may = april_rows();
    for (int day = 1; day <= 12; ++day) april_and_may.push_back(fmt::format("2026-05-{:02},Card payment,-{}.00", day, day));
    struct Case {
        const char* what;
        Csv first, second;
        const char* second_month = "2026-04";
    };
    const std::vector<Case> cases{
        {"two accounts, same closing date", {april_rows()}, {savings, "900.00"}},
        {"two accounts that share a row", {april_rows()}, {same_fee, "10.00"}},
        {"the same rows under two account numbers", {april_rows()}, {april_rows(), "1234.56", "222"}},
        {"a later statement that lacks the earlier one's March", {march_and_april}, {april_rows()}},
        {"a later statement that holds the earlier one's rows among as many of its own", {april_rows()},
         {april_and_may}},
        {"the corrected statement mailed in the next month", {april_rows()}, {corrected_april_rows()}, "2026-05"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        use_database(fmt::format("case-{}/transactions.sqlite", i));
        const std::string a = put("2026-04", "statement.csv", cases[i].first);
        const std::string b = put(cases[i].second_month, "statement (2).csv", cases[i].second);
        EXPECT_EQ(run({a, b}).parsed, 2u);
        auto expected = ids_of(cases[i].first);
        const auto more = ids_of(cases[i].second);
        expected.insert(expected.end(), more.begin(), more.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(staged_ids(), expected);
        fs::remove(a);
        fs::remove(b);
    }
}

// Taking the later version out brings the earlier one back at the next run:
// nothing is read in its place any more.
TEST_F(StatementVersions, RemovingTheLaterVersionLetsTheEarlierOneBeRead) {
    const std::string first = put("2026-04", "april.csv", Csv{april_rows()});
    const std::string second = put("2026-04", "april (2).csv", Csv{corrected_april_rows()});
    run_all();
    {
        auto connection = db();
        const auto id = std::stoll(single(connection, "SELECT id FROM statements"));
        ASSERT_TRUE(delete_statements(connection, std::vector<std::int64_t>{id}));
        EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM replaced_statements"), "0");
    }
    fs::remove(second);
    EXPECT_EQ(run_all().parsed, 1u);
    EXPECT_EQ(stored_files(), std::vector<std::string>{"Me - Bank - april.csv"});
    EXPECT_EQ(staged_ids(), ids_of(Csv{april_rows()}));
}

// Kavero gets the month's rows once: the export after the correction takes
// the earlier version's rows out of Kavero's files and puts the later
// one's in, one closing balance among them.
TEST_F(StatementVersions, TheExportSendsTheRowsOfOneVersion) {
    const fs::path kvr = folder_ / "kavero";
    fs::create_directories(kvr);
    const auto file_rows = [&](const TableExportResult& table) {
        std::ifstream in(table.path);
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) lines += !line.empty();
        return lines - 1;  // the header
    };
    put("2026-04", "april.csv", Csv{april_rows()});
    run_all();
    {
        auto connection = db();
        ASSERT_TRUE(run_kvr_export(connection, kvr, true, "20260502_080000"));
    }
    put("2026-04", "april (2).csv", Csv{corrected_april_rows()});
    run_all();
    auto connection = db();
    const auto exported = run_kvr_export(connection, kvr, true, "20260502_090000");
    ASSERT_TRUE(exported) << exported.error().text();
    ASSERT_EQ(exported->files.size(), 3u);
    const auto& networth = exported->files[0];
    const auto& income = exported->files[1];
    const auto& expense = exported->files[2];
    EXPECT_EQ(file_rows(networth), 1u);
    EXPECT_EQ(file_rows(income), 1u);
    EXPECT_EQ(file_rows(expense), 10u);
    EXPECT_EQ(networth.removed, 1u);
    EXPECT_EQ(networth.added, 1u);
    EXPECT_EQ(expense.removed, 10u);
    EXPECT_EQ(expense.added, 10u);
}

// A parser run over the statements folder keeps to the same rule.
TEST_F(StatementVersions, AParserRunStoresTheLaterVersionOnly) {
    put("2026-04", "april.csv", Csv{april_rows()});
    put("2026-04", "april (2).csv", Csv{corrected_april_rows()});
    auto plugin = compile_parser_plugin(kCsvParser);
    ASSERT_TRUE(plugin);
    ParserRunInputs inputs{(folder_ / "Statements").string(), *plugin, settings_.plugins_dir, settings_.database_path,
                           {PasswordSender{"a", "s1", false, "Me - Bank - "}}, "bank-parser.yaml", PasswordChoice{}};
    const auto result = run_plugin_blocking(inputs, [](std::string_view) -> Result<std::optional<std::string>> {
        return std::nullopt;
    });
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_EQ(result->files.size(), 2u);
    EXPECT_EQ(stored_files(), std::vector<std::string>{"Me - Bank - april (2).csv"});
    const auto& earlier = result->files[0].relative.ends_with("april.csv") ? result->files[0] : result->files[1];
    EXPECT_EQ(earlier.skipped,
              "Me - Bank - april (2).csv is a later copy of this statement and is read in its place");
    EXPECT_EQ(earlier.transactions, 0u);
}

TEST(SavedLater, ByTheSaversNumberThenTheName) {
    struct Case {
        const char* later;
        const char* earlier;
    };
    const std::vector<Case> cases{
        {"Bank/2026-04/x (2).pdf", "Bank/2026-04/x.pdf"},
        {"Bank/2026-04/x (10).pdf", "Bank/2026-04/x (9).pdf"},
        {"Bank/2026-04/x-corrected.pdf", "Bank/2026-04/x.pdf"},
        {"Bank/2026-04/x_v2.pdf", "Bank/2026-04/x.pdf"},
        // "(012)" is no number the saver writes: the names compare as they are.
        {"Bank/2026-04/x (11).pdf", "Bank/2026-04/x (012).pdf"},
        {"Bank/2026-04/y.pdf", "Bank/2026-04/x (3).pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(saved_later(c.later, c.earlier)) << c.later << " after " << c.earlier;
        EXPECT_FALSE(saved_later(c.earlier, c.later)) << c.earlier << " after " << c.later;
    }
    EXPECT_FALSE(saved_later("Bank/2026-04/x.pdf", "Bank/2026-04/x.pdf"));
}

}  // namespace
}  // namespace kz
