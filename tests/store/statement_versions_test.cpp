#include "store/statement_versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>

#include "../temp_folder.h"
#include "kvr/export.h"
#include "reading/parser_validation.h"
#include "store/parser_run.h"
#include "store/process_statements.h"
#include "store/read_with_parser.h"
#include "store/migrations.h"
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

    // The staged ids after `later` took the place of `earlier`: the rows
    // that stand unchanged in both keep the earlier one's ids.
    static std::vector<std::string> carried_ids_of(const Csv& earlier, const Csv& later) {
        const auto lines = [](const Csv& csv) {
            auto rows = csv.rows;
            if (!csv.closing.empty()) rows.push_back("closing " + csv.closing);
            return rows;
        };
        const auto before = lines(earlier), after = lines(later);
        std::vector<bool> used(before.size());
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < after.size(); ++i) {
            std::optional<std::size_t> match;
            for (std::size_t j = 0; j < before.size() && !match; ++j)
                if (!used[j] && before[j] == after[i]) match = j;
            if (match) used[*match] = true;
            ids.push_back(match ? transaction_uuid(file_hash(earlier.text()), *match + 1)
                                : transaction_uuid(file_hash(later.text()), i + 1));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::size_t count(const std::string& sql) {
        auto connection = db();
        return std::stoul(single(connection, sql));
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
    EXPECT_EQ(staged_ids(), carried_ids_of(april, corrected));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(testing_support::rows_of(connection, "SELECT file_name, replaced_by FROM replaced_statements"),
              (std::vector<std::vector<std::string>>{{"Me - Bank - april.csv", file_hash(corrected.text())}}));
    // Later runs leave it so, and count the earlier file as read.
    const auto again = run_all();
    EXPECT_EQ(again.parsed, 0u);
    EXPECT_EQ(again.already_parsed, 2u);
    EXPECT_EQ(staged_ids(), carried_ids_of(april, corrected));
}

// Two senders read by one parser: a statement of the one is never a version
// of the other's, stored or replaced, however alike their rows. Each
// sender's April is corrected once, the card's in files of other bytes but
// the bank's rows.
TEST_F(StatementVersions, AnotherSendersStatementIsNoVersionOfIt) {
    account_.senders.push_back({"s2", "y@card.example", "Card", "", false, "bank-parser.yaml"});
    const Csv april{april_rows()}, corrected{corrected_april_rows()};
    run({put("2026-04", "april.csv", april)});
    run({put("2026-04", "april (2).csv", corrected)});
    const auto card = [&](const std::string& name, const Csv& csv) {
        const std::string rel = "Statements/Card/2026-04/Me - Card - " + name;
        folder_.write(rel, csv.text() + "\n");
        ReceivedFile f = received((folder_ / rel).string());
        f.sender_id = "s2";
        return process_statement_files(settings_, account_, {f}, false, no_passwords_);
    };
    const auto first = card("april.csv", april);
    EXPECT_EQ(first.parsed, 1u);
    EXPECT_TRUE(first.errors.empty()) << first.errors.front();
    EXPECT_EQ(card("april (2).csv", corrected).parsed, 1u);

    EXPECT_EQ(stored_files(), (std::vector<std::string>{"Me - Bank - april (2).csv", "Me - Card - april (2).csv"}));
    auto connection = db();
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM transactions"), "24");
    EXPECT_EQ(testing_support::rows_of(connection, "SELECT file_name FROM replaced_statements ORDER BY 1"),
              (std::vector<std::vector<std::string>>{{"Me - Bank - april.csv"}, {"Me - Card - april.csv"}}));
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
        EXPECT_EQ(staged_ids().size(), 12u);
        // Read again, the unchanged rows take the earlier version's ids.
        run_all(true);
        EXPECT_EQ(stored_files(), std::vector<std::string>{"Me - Bank - april (2).csv"});
        EXPECT_EQ(staged_ids(), carried_ids_of(Csv{april_rows()}, corrected));
    }
}

// Statements of one sender that are not versions of one another are all
// read, as before: two accounts' statements under one name, statements that
// overlap only in part, and copies that came in another month.
TEST_F(StatementVersions, StatementsThatAreNotVersionsOfOneAnotherAreAllRead) {
    // Its closing balance has the date of April's: that of the last row.
    const std::vector<std::string> savings{"2026-04-01,Interest,0.40", "2026-04-12,Transfer in,100.00"};
    const std::vector<std::string> same_fee{april_rows()[1], "2026-04-20,Interest,0.40", "2026-04-30,Transfer in,100.00"};
    struct Case {
        const char* what;
        Csv first, second;
        const char* second_month = "2026-04";
    };
    const std::vector<Case> cases{
        {"two accounts, same closing date", {april_rows()}, {savings, "900.00"}},
        {"two accounts that share a row", {april_rows()}, {same_fee, "10.00"}},
        {"the same rows under two account numbers", {april_rows()}, {april_rows(), "1234.56", "222"}},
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

// Which versions are read hangs on what the files hold and on what the saver
// tells of their order (its number, the month folder), never on other names
// or on the order of reading: every case is read in every order of its files.
TEST_F(StatementVersions, VersionsAreJudgedByWhatTheyHoldInEveryOrder) {
    const auto april = april_rows();
    const std::vector<std::string> interim(april.begin(), april.begin() + 4);
    std::vector<std::string> march_and_april{"2026-03-20,Salary,2500.00", "2026-03-25,Card payment 0,-1.50"};
    march_and_april.insert(march_and_april.end(), april.begin(), april.end());
    // 8 of April's payments and 3 others: the salary and 2 payments missing.
    std::vector<std::string> eight_of_twelve(april.begin() + 1, april.begin() + 9);
    for (int i = 1; i <= 3; ++i) eight_of_twelve.push_back(fmt::format("2026-04-{:02},Transfer {},-{}.00", 20 + i, i, i));
    const std::string fee = "2026-04-03,Account fee,-5.00";
    struct File {
        const char* month;
        const char* name;
        Csv csv;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::vector<std::string> stored;  // file names, "Me - Bank - " left out
        std::size_t rows;
        std::size_t notes;  // rows named as dropped, or kept once with the other file's
    };
    const std::vector<Case> cases{
        {"an interim statement inside the month's",
         {{"2026-04", "Statement_2026-04_interim.csv", {interim, "500.00"}}, {"2026-04", "Statement_2026-04.csv", {april}}},
         {"Statement_2026-04.csv"}, 12, 0},
        {"a smaller copy numbered later", {{"2026-04", "s.csv", {april}}, {"2026-04", "s (2).csv", {interim, "500.00"}}},
         {"s.csv"}, 12, 0},
        {"a correction that adds rows", {{"2026-04", "s.csv", {interim, "500.00"}}, {"2026-04", "s (2).csv", {april}}},
         {"s (2).csv"}, 12, 0},
        {"March and April, then April alone",
         {{"2026-04", "march-april.csv", {march_and_april}}, {"2026-04", "april.csv", {april}}}, {"march-april.csv"}, 14, 0},
        {"a later number sharing 8 of 12 rows names the rows it drops",
         {{"2026-04", "s.csv", {april}}, {"2026-04", "s (2).csv", {eight_of_twelve}}}, {"s (2).csv"}, 12, 3},
        {"8 of 12 rows shared, no order told: both read, shared rows once",
         {{"2026-04", "s.csv", {april}}, {"2026-04", "s-new.csv", {eight_of_twelve}}}, {"s-new.csv", "s.csv"}, 16, 8},
        {"interim, month and correction",
         {{"2026-04", "s_interim.csv", {interim, "500.00"}},
          {"2026-04", "s.csv", {april}},
          {"2026-04", "s (2).csv", {corrected_april_rows()}}},
         {"s (2).csv"}, 12, 2},
        {"a correction in the next month's folder",
         {{"2026-04", "s.csv", {april}}, {"2026-05", "s.csv", {corrected_april_rows()}}}, {"s.csv"}, 12, 2},
        {"two accounts' fees with their own balances",
         {{"2026-04", "s.csv", {{fee}, "10.00"}}, {"2026-04", "s (2).csv", {{april[0], fee}, "20.00", "222"}}},
         {"s (2).csv", "s.csv"}, 5, 0},
        {"two accounts' fee alone, no order told: both read, the fee once and told",
         {{"2026-04", "111.csv", {{fee}, ""}}, {"2026-04", "222.csv", {{fee}, "", "222"}}}, {"111.csv", "222.csv"}, 1, 1},
    };
    // Its account numbers go unread: only the rows tell the statements apart.
    folder_.write("Plugins/bank-parser.yaml", R"(name: Bank CSV
fileTypes: [csv]
table:
  columns: {date: Date, description: Description, amount: Amount}
balances:
  pattern: '^(?P<description>Closing balance)\t+(?P<balance>[\d.]+)$'
)");
    int db_number = 0;
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const File& f : c.files) paths.push_back(put(f.month, f.name, f.csv));
        std::vector<std::size_t> order(paths.size());
        std::iota(order.begin(), order.end(), 0);
        do {
            std::string named;
            for (std::size_t i : order) named += std::string(c.files[i].name) + " ";
            SCOPED_TRACE(std::string(c.what) + ", read " + named);
            use_database(fmt::format("order-{}/transactions.sqlite", db_number++));
            for (std::size_t i : order) run({paths[i]});
            std::vector<std::string> expected;
            for (const auto& name : c.stored) expected.push_back("Me - Bank - " + name);
            EXPECT_EQ(stored_files(), expected);
            EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), c.rows);
            EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM income) + (SELECT COUNT(*) FROM expenses) + "
                            "(SELECT COUNT(*) FROM networth)"),
                      c.rows);
            EXPECT_EQ(count("SELECT COUNT(*) FROM refused_rows"), c.notes);
        } while (std::next_permutation(order.begin(), order.end()));
        for (const auto& p : paths) fs::remove(p);
    }
}

// Two overlapping statements, neither a copy nor told later, are both read
// and their shared rows kept once: the run's summary names the file whose
// shared rows were left to the other, beside the one it names.
TEST_F(StatementVersions, TheSummaryNamesAStatementReadWithRowsNotRead) {
    const auto april = april_rows();
    std::vector<std::string> eight(april.begin() + 1, april.begin() + 9);
    eight.push_back("2026-04-21,Transfer,-1.00");
    put("2026-04", "s.csv", Csv{april});
    put("2026-04", "s-new.csv", Csv{eight});
    const ImportSummary summary = run_all();
    EXPECT_EQ(summary.parsed, 2u);
    ASSERT_EQ(summary.not_read.size(), 1u) << ::testing::PrintToString(summary.not_read);
    EXPECT_TRUE(summary.not_read[0].starts_with("Me - Bank - s")) << summary.not_read[0];
    EXPECT_NE(summary.not_read[0].find(": 8 rows not read, the first: 2026-04-03 Card payment 1 -3.50 (also in Me - Bank - s"),
              std::string::npos)
        << summary.not_read[0];
}

// A store made while versions were told apart by names and the order of
// reading holds months twice; its first open judges them again by what they
// hold, with no file read, as an archived year's are gone.
TEST_F(StatementVersions, AnOlderStoreIsJudgedAgainOnItsFirstOpen) {
    const auto april = april_rows();
    const std::vector<std::string> interim(april.begin(), april.begin() + 4);
    const std::string month = put("2026-04", "Statement_2026-04.csv", Csv{april});
    const std::string part = put("2026-04", "Statement_2026-04_interim.csv", Csv{interim, "500.00"});
    // Read under another label, neither is judged against the other: both
    // stored, as an older version stored them.
    account_.label = "Other";
    run({month});
    run({part});
    {
        auto connection = db();
        ASSERT_TRUE(connection.execute_batch("DROP TABLE replaced_fields; DROP TABLE replaced_rows;"));
        EXPECT_FALSE(schema_is_current(connection));
    }
    fs::remove(month);
    fs::remove(part);
    EXPECT_EQ(stored_files(), std::vector<std::string>{"Me - Bank - Statement_2026-04.csv"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 12u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 10u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM replaced_rows"), 5u);
    auto connection = db();
    EXPECT_TRUE(schema_is_current(connection));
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
// out of Kavero's files only the rows the correction changed and puts their
// new values in, one closing balance among the rows.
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
    // Only the two corrected payments change: the unchanged rows keep their ids.
    EXPECT_EQ(networth.removed, 0u);
    EXPECT_EQ(networth.added, 0u);
    EXPECT_EQ(income.removed, 0u);
    EXPECT_EQ(income.added, 0u);
    EXPECT_EQ(expense.removed, 2u);
    EXPECT_EQ(expense.added, 2u);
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
              "Me - Bank - april (2).csv is another copy of this statement and is read in its place");
    EXPECT_EQ(earlier.transactions, 0u);
}

TEST(SavedLater, ByTheSaversNumberOrMonthAndNoOtherName) {
    struct Case {
        const char* later;
        const char* earlier;
    };
    const std::vector<Case> ordered{
        {"Bank/2026-04/x (2).pdf", "Bank/2026-04/x.pdf"},
        {"Bank/2026-04/x (10).pdf", "Bank/2026-04/x (9).pdf"},
        {"Bank/2026-05/x.pdf", "Bank/2026-04/x (2).pdf"},
    };
    for (const auto& c : ordered) {
        EXPECT_TRUE(saved_later(c.later, c.earlier)) << c.later << " after " << c.earlier;
        EXPECT_FALSE(saved_later(c.earlier, c.later)) << c.earlier << " after " << c.later;
    }
    // Names the saver did not number tell no order either way; nor does
    // "(012)", no number the saver writes, nor the same number in two folders.
    const std::vector<Case> unordered{
        {"Bank/2026-04/x-corrected.pdf", "Bank/2026-04/x.pdf"},
        {"Bank/2026-04/x_v2.pdf", "Bank/2026-04/x.pdf"},
        {"Bank/2026-04/x (11).pdf", "Bank/2026-04/x (012).pdf"},
        {"Bank/2026-04/y.pdf", "Bank/2026-04/x (3).pdf"},
        {"Bank/2026-04/x.pdf", "Bank/2026-04/x.pdf"},
        {"Card/2026-04/x (2).pdf", "Bank/2026-04/x.pdf"},
    };
    for (const auto& c : unordered) {
        EXPECT_FALSE(saved_later(c.later, c.earlier)) << c.later << " after " << c.earlier;
        EXPECT_FALSE(saved_later(c.earlier, c.later)) << c.earlier << " after " << c.later;
    }
}

}  // namespace
}  // namespace kz
