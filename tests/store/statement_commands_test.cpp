// From hand-added statement PDFs to classified, exported rows, through the
// commands as the interface calls them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>

#include "../commands/app_fixture.h"
#include "../process_locale.h"
#include "../reading/csv_writer_shapes.h"
#include "../reading/reading_test_support.h"

namespace kz {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* kParser = R"(name: Example Bank current account
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
fields:
  account: 'Account (\d\d-\d\d-\d\d \d+)'
pdf:
  start: '^\d\d/\d\d/\d{4}\s'
  end: ['^Example Bank']
  ignore: ['^Date\s+Description']
  pattern: '^(?P<date>\S+) (?P<description>.+?) (?P<amount>-?[\d,]+\.\d\d) (?P<balance>[\d,]+\.\d\d)$'
)";

const char* kRules = R"(name: Example Bank rules
rules:
  - kind: income
    type: active
    category: Salary
    match: {description: SALARY}
  - kind: expense
    type: essential
    category: Groceries
    match: {description: GROCER}
)";

class StatementCommands : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = app.folder_ / "Kavero Zederarevo";
        app.folder_.write("Kavero Zederarevo/Plugins/bank-parser.yaml", kParser);
        app.folder_.write("Kavero Zederarevo/Plugins/bank-rule.yaml", kRules);
        json account = {{"id", ""},         {"label", "Personal"},   {"email", "me@example.com"},
                        {"imapHost", "imap.example.com"}, {"imapPort", 993}, {"username", "me"},
                        {"mailbox", "INBOX"}, {"savePath", (root_ / "Statements").string()},
                        {"enabled", false},    {"senders", json::array()}};
        auto saved = ok("save_account", {{"req", {{"account", account}, {"password", "pw"}}}});
        account_id_ = saved["id"];
        json sender = {{"id", ""}, {"address", "statements@bank.example"}, {"institution", "Example Bank"},
                       {"parserPlugin", "bank-parser.yaml"}};
        sender_id_ = ok("save_sender", {{"accountId", account_id_}, {"sender", sender}, {"filePassword", nullptr}})["id"];
    }

    json ok(const std::string& name, json args = json::object()) {
        auto answer = app.call(name, std::move(args));
        EXPECT_TRUE(answer.known);
        EXPECT_TRUE(answer.answer.ok()) << name << ": " << answer.answer.body;
        return answer.value();
    }
    std::string failure(const std::string& name, json args) {
        auto answer = app.call(name, std::move(args));
        EXPECT_FALSE(answer.answer.ok());
        return answer.value().get<std::string>();
    }

    json add(const std::string& month, const std::string& fixture) {
        return ok("add_statements", {{"accountId", account_id_}, {"senderId", sender_id_}, {"month", month},
                                     {"paths", {testing::reading_fixture(fixture).string()}}});
    }

    // A new watched sender of the account and its month folder, made ready
    // for statement files.
    fs::path watched_month(const std::string& address, const std::string& institution, const std::string& parser,
                           const std::string& month) {
        json sender = {{"id", ""}, {"address", address}, {"institution", institution}, {"parserPlugin", parser}};
        ok("save_sender", {{"accountId", account_id_}, {"sender", sender}, {"filePassword", nullptr}});
        const fs::path folder = root_ / "Statements" / institution / month;
        fs::create_directories(folder);
        return folder;
    }

    std::string export_text() {
        const fs::path out = app.folder_ / "export.csv";
        ok("export_csv", {{"outPath", out.string()}});
        return app.folder_.read("export.csv");
    }

    testing::AppFixture app;
    fs::path root_;
    std::string account_id_;
    std::string sender_id_;
};

TEST_F(StatementCommands, AddedFilesAreReadClassifiedAndExported) {
    const json first = add("2024-01", "statement.pdf");
    EXPECT_EQ(first["parserLinked"], true);
    EXPECT_EQ(first["files"][0]["save"], "saved");
    EXPECT_EQ(first["files"][0]["fileName"], "statement.pdf");
    EXPECT_EQ(first["files"][0]["path"],
              (root_ / "Statements/Example Bank/2024-01/Personal - Example Bank - statement.pdf").string());
    EXPECT_EQ(first["summary"], json({{"parsed", 1}, {"alreadyParsed", 0}, {"noParser", 0}, {"rows", 4},
                                      {"categorised", 2}, {"networth", 0}, {"errors", json::array()},
                                      {"notRead", json::array()}}));
    EXPECT_EQ(add("2024-02", "three-pages.pdf")["summary"]["rows"], 12);

    // An unreadable file is remembered with its message, and shown as failed.
    const json bad = add("2024-03", "truncated.pdf");
    ASSERT_EQ(bad["summary"]["errors"].size(), 1u);
    EXPECT_TRUE(bad["summary"]["errors"][0].get<std::string>().starts_with("truncated.pdf: could not read PDF"));
    const std::string failures = app.folder_.read("Kavero Zederarevo/Statements/read-failures.yaml");
    EXPECT_NE(failures.find("Example Bank/2024-03/Personal - Example Bank - truncated.pdf"), std::string::npos);

    const json update = ok("update_data", {{"from", "2024-01"}, {"to", "2024-03"}});
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]["account"], "Personal");
    EXPECT_EQ(update[0]["summary"]["parsed"], 0);
    EXPECT_EQ(update[0]["summary"]["alreadyParsed"], 2);
    EXPECT_EQ(update[0]["summary"]["errors"].size(), 1u);

    // three-pages.pdf holds January's rows, each three times, so the whole of
    // statement.pdf: that is the smaller copy, not read beside it though it
    // came first and lies in January's folder.
    const json stored = ok("stored_statements");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["fileName"], "Personal - Example Bank - three-pages.pdf");
    EXPECT_EQ(stored[0]["rows"], 12);

    const std::string csv = export_text();
    EXPECT_NE(csv.find("SALARY ACME CORP"), std::string::npos);
    EXPECT_NE(csv.find("Salary"), std::string::npos);
    EXPECT_NE(csv.find("Groceries"), std::string::npos);

    const json overview = ok("statement_overview");
    std::map<std::string, json> by_month;
    // A month's file row, where it has one: a month whose file holds another
    // month's rows shows that month's own statement missing beside it.
    for (const auto& row : overview) {
        const std::string month = row["month"].get<std::string>();
        if (!by_month.contains(month) || !row["fileName"].is_null()) by_month[month] = row;
    }
    EXPECT_EQ(by_month["2024-01"]["status"], "replaced");
    EXPECT_EQ(by_month["2024-01"]["fileName"], "Personal - Example Bank - statement.pdf");
    EXPECT_EQ(by_month["2024-02"]["status"], "read");
    EXPECT_EQ(by_month["2024-02"]["rows"], 12);
    EXPECT_EQ(by_month["2024-02"]["dataMonth"], "2024-01");
    EXPECT_EQ(by_month["2024-02"]["parser"], "bank-parser.yaml");
    EXPECT_EQ(by_month["2024-03"]["status"], "failed");
    EXPECT_TRUE(by_month["2024-03"]["note"].get<std::string>().starts_with("could not read PDF"));
    EXPECT_EQ(by_month["2024-04"]["status"], "missing");
    EXPECT_TRUE(by_month["2024-04"]["fileName"].is_null());
    EXPECT_FALSE(by_month.contains("2023-12"));
    EXPECT_EQ(overview[0]["status"], "expected");  // the current month comes first

    // Nothing changed: a second run stores nothing and keeps every row's identity.
    const json again = ok("update_data", {{"from", nullptr}, {"to", nullptr}});
    EXPECT_EQ(again[0]["summary"]["parsed"], 0);
    EXPECT_EQ(again[0]["summary"]["alreadyParsed"], 2);
    EXPECT_EQ(export_text(), csv);
    EXPECT_EQ(app.folder_.read("Kavero Zederarevo/Statements/read-failures.yaml"), failures);

    // Reading again replaces the statements under the same identities.
    const json reread = ok("reread_statements", {{"from", "2024-01"}, {"to", "2024-02"}});
    // statement.pdf, read again, is still the smaller copy.
    EXPECT_EQ(reread[0]["summary"]["parsed"], 1);
    EXPECT_EQ(reread[0]["summary"]["alreadyParsed"], 1);
    EXPECT_EQ(export_text(), csv);
    // The statement's own id is new; its file, plugin and rows are the same.
    const auto without_ids = [](json list) {
        for (auto& s : list) s.erase("id");
        return list;
    };
    EXPECT_EQ(without_ids(ok("stored_statements")), without_ids(stored));
}

// Read in one batch, a file that gives way to one read after it is counted
// as a copy, not as read with its rows: the summary tells what was stored.
TEST_F(StatementCommands, AFileThatGivesWayInItsBatchIsNotCountedAsRead) {
    const json added = ok("add_statements", {{"accountId", account_id_}, {"senderId", sender_id_}, {"month", "2024-01"},
                                             {"paths", {testing::reading_fixture("statement.pdf").string(),
                                                        testing::reading_fixture("three-pages.pdf").string()}}});
    EXPECT_EQ(added["summary"]["parsed"], 1);
    EXPECT_EQ(added["summary"]["alreadyParsed"], 1);
    EXPECT_EQ(added["summary"]["rows"], 12);
    EXPECT_EQ(ok("stored_statements").size(), 1u);
}

// The form stores savePath as typed: a blank after it named no folder, so
// "delete the files" deleted nothing and said nothing.
TEST_F(StatementCommands, RemovingDeletesFilesOfAStatementsFolderTypedWithABlank) {
    json account = ok("list_accounts")[0];
    account["savePath"] = (root_ / "Statements").string() + " ";
    ok("save_account", {{"req", {{"account", account}, {"password", nullptr}}}});
    const json added = add("2024-01", "statement.pdf");
    const fs::path file = added["files"][0]["path"].get<std::string>();
    ASSERT_TRUE(fs::exists(file));
    const json stored = ok("stored_statements");
    ASSERT_EQ(stored.size(), 1u);
    const json removed = ok("remove_statements", {{"ids", {stored[0]["id"]}}, {"deleteFiles", true}});
    EXPECT_EQ(removed["filesDeleted"], 1);
    EXPECT_EQ(removed["filesKeptOutside"], 0);
    EXPECT_FALSE(fs::exists(file));
}

// A fetch files a statement under the month its Date header names, which need
// not be a month of the window it searched (one mailed on January's last
// evening in a western time zone reaches the server in February), or under
// "undated" without one. update_data reads the month folders it is told of
// besides its range, each file once, and no other.
TEST_F(StatementCommands, UpdateDataReadsTheMonthsNamedBesidesItsRange) {
    const fs::path bank = root_ / "Statements" / "Example Bank";
    const auto place = [&](const std::string& month, const std::string& fixture) {
        fs::create_directories(bank / month);
        fs::copy_file(testing::reading_fixture(fixture), bank / month / ("Personal - Example Bank - " + month + ".pdf"));
    };
    place("2026-02", "statement.pdf");
    place("2026-01", "three-pages.pdf");
    place("undated", "truncated.pdf");
    place("2025-12", "truncated.pdf");

    const json window = ok("update_data", {{"from", "2026-02"}, {"to", "2026-02"}});
    EXPECT_EQ(window[0]["summary"]["parsed"], 1);
    EXPECT_EQ(window[0]["summary"]["errors"], json::array());

    const json named = ok("update_data", {{"from", "2026-02"}, {"to", "2026-02"},
                                          {"months", {"2026-01", "undated", "2026-02", "2026-01"}}});
    EXPECT_EQ(named[0]["summary"]["parsed"], 1);
    EXPECT_EQ(named[0]["summary"]["rows"], 12);
    EXPECT_EQ(named[0]["summary"]["alreadyParsed"], 1);
    ASSERT_EQ(named[0]["summary"]["errors"].size(), 1u) << named.dump();
    EXPECT_TRUE(named[0]["summary"]["errors"][0].get<std::string>().starts_with(
        "Personal - Example Bank - undated.pdf: could not read PDF"))
        << named.dump();
}

// Workbooks the spreadsheet library faulted on, or read past its buffers
// in: each is read, or refused with its reason, through the preview and a
// sync, and the program goes on.
TEST_F(StatementCommands, DamagedWorkbooksThroughPreviewAndUpdateData) {
    const std::string plugin = "name: Example Bank sheet\nfileTypes: [excel]\ntable:\n  sheet: Transactions\n"
                               "  columns: {date: Date, description: Description, amount: Amount}\n";
    app.folder_.write("Kavero Zederarevo/Plugins/bank-sheet-parser.yaml", plugin);
    const std::vector<std::string> damaged{"sst-undefined-options.xls", "long-record.xls", "fuzzed-shared-strings.xls"};
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        const auto preview = app.call("preview_parse", {{"content", plugin},
                                                        {"filePath", testing::reading_fixture(damaged[i]).string()},
                                                        {"password", {{"kind", "none"}}}});
        EXPECT_TRUE(preview.answer.ok()) << damaged[i] << ": " << preview.answer.body;
        const fs::path month = watched_month(fmt::format("sheets{}@bank.example", i), fmt::format("Sheet Bank {}", i),
                                             "bank-sheet-parser.yaml", "2024-0" + std::to_string(i + 1));
        fs::copy_file(testing::reading_fixture(damaged[i]), month / fmt::format("Personal - Sheet Bank {} - {}", i, damaged[i]));
    }
    const json update = ok("update_data", {{"from", "2024-01"}, {"to", "2024-03"}});
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]["summary"]["parsed"].get<int>() + update[0]["summary"]["errors"].size(), damaged.size())
        << update.dump();
}

// A CSV statement as a spreadsheet program or a hand-made export writes it
// (tests/fixtures/reading/make_text_fixtures.py): stray quotes, amounts with
// U+2212 MINUS SIGN, and names with letters outside ASCII that a rule's \w
// must match, from the month folder through update_data to the stored rows.
TEST_F(StatementCommands, BentCsvAndUnicodeRulesThroughUpdateData) {
    app.folder_.write("Kavero Zederarevo/Plugins/nordbank-parser.yaml", R"(name: Nordbank CSV
fileTypes: [csv]
dateFormats: ['%d/%m/%Y']
table:
  columns: {date: Date, description: Description, amount: Amount}
)");
    app.folder_.write("Kavero Zederarevo/Plugins/nordbank-rule.yaml", R"(name: Nordbank rules
rules:
  - {kind: expense, type: essential, category: Supermarket, match: {description: '^\w+ Supermarkt$'}}
  - {kind: expense, type: essential, category: Energy, match: {description: '^\w+\sEnergi'}}
)");
    const fs::path month = watched_month("csv@nordbank.example", "Nordbank", "nordbank-parser.yaml", "2024-05");
    fs::copy_file(testing::reading_fixture("stray-quotes.csv"), month / "Personal - Nordbank - may.csv");

    const json update = ok("update_data", {{"from", "2024-05"}, {"to", "2024-05"}});
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]["summary"]["errors"], json::array());
    EXPECT_EQ(update[0]["summary"]["parsed"], 1);
    // A quote never closed is text: the rows after it are read too.
    EXPECT_EQ(update[0]["summary"]["rows"], 7);
    EXPECT_EQ(update[0]["summary"]["categorised"], 2);

    const json rows = ok("data_rows", {{"table", "expense"}});
    std::map<std::string, json> by_description;
    for (const auto& row : rows) by_description[row["description"].get<std::string>()] = row;
    EXPECT_EQ(by_description.size(), 2u) << rows.dump();
    EXPECT_EQ(by_description["M\u00fcller Supermarkt"]["category"], "Supermarket") << rows.dump();
    EXPECT_EQ(by_description["\u00d8rsted Energi A/S"]["category"], "Energy") << rows.dump();
    // The rows of their month alone, none before it, and the list's summary.
    EXPECT_EQ(ok("data_rows", {{"table", "expense"}, {"from", "2024-05"}, {"to", "2024-05"}}), rows);
    EXPECT_EQ(ok("data_rows", {{"table", "expense"}, {"from", nullptr}, {"to", "2024-04"}}), json::array());
    const json summary = ok("data_rows", {{"table", "expense"}, {"summary", true}});
    EXPECT_EQ(summary["months"], json::parse(R"([{"month":"2024-05","rows":2}])")) << summary.dump();
    ASSERT_EQ(summary["sources"].size(), 1u) << summary.dump();
    EXPECT_EQ(summary["sources"][0]["fileName"], "Personal - Nordbank - may.csv");
    EXPECT_EQ(summary["sources"][0]["bank"], "Nordbank");
    EXPECT_EQ(ok("ignored_rows", {{"summary", false}}), ok("ignored_rows"));

    const std::string csv = export_text();
    for (const char* line : {
             "2024-05-02,transaction,M\u00fcller Supermarkt,77.03,,-77.03,,expense,essential,Supermarket,,",
             "2024-05-03,transaction,\u00d8rsted Energi A/S,120.00,,-120.00,,expense,essential,Energy,,",
             "2024-05-04,transaction,\"Shop 12\"\" TV stand\",89.00,,-89.00,,,,,,",
             "2024-05-05,transaction,\"O\"\"Neil Hardware\",15.50,,-15.50,,,,,,",
             "2024-05-06,transaction,Refund Aldi Supermarkt,,12.00,12.00,,,,,,",
             "2024-05-07,transaction,\"\"\"Open quote\",,1.00,1.00,,,,,,",
             "2024-05-08,transaction,Left inside the open quote,,2.00,2.00,,,,,,",
         }) {
        EXPECT_NE(csv.find(line), std::string::npos) << line << " in\n" << csv;
    }
}

// A continental current account (tests/fixtures/reading/make_text_fixtures.py)
// as a PDF and as a CSV: every amount carries a decimal comma, and only the
// larger ones a thousands point. Read as a separator, the comma would make
// each amount below 1,000 a hundred times too large.
TEST_F(StatementCommands, DecimalCommaAmountsThroughUpdateData) {
    app.folder_.write("Kavero Zederarevo/Plugins/sparkasse-parser.yaml", R"(name: Sparkasse Girokonto
fileTypes: [pdf, csv]
dateFormats: ['%d.%m.%Y']
sign: signed
pdf:
  start: '^\d\d\.\d\d\.\d{4}\s'
  end: ['^Neuer Saldo']
  pattern: '^(?P<date>\S+) (?P<description>.+?) (?P<amount>-?[\d.]+,\d+) (?P<balance>-?[\d.]+,\d+)$'
table:
  columns: {date: Buchungstag, description: Verwendungszweck, amount: Betrag, balance: Saldo}
)");
    const fs::path month = watched_month("konto@sparkasse.example", "Sparkasse", "sparkasse-parser.yaml", "2024-06");
    fs::copy_file(testing::reading_fixture("continental.pdf"), month / "Personal - Sparkasse - juni.pdf");
    fs::copy_file(testing::reading_fixture("continental.csv"), month / "Personal - Sparkasse - juni.csv");

    const json update = ok("update_data", {{"from", "2024-06"}, {"to", "2024-06"}});
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]["summary"]["errors"], json::array());
    EXPECT_EQ(update[0]["summary"]["parsed"], 2);
    EXPECT_EQ(update[0]["summary"]["rows"], 11);

    const std::string csv = export_text();
    const auto count = [&](const std::string& line) {
        std::size_t n = 0;
        for (auto at = csv.find(line); at != std::string::npos; at = csv.find(line, at + 1)) ++n;
        return n;
    };
    struct Row {
        const char* line;  // date to balance, as exported
        std::size_t files;
    } const rows[] = {
        {"2024-06-03,transaction,REWE MARKT BERLIN,12.80,,-12.80,987.20,", 2},
        {"2024-06-05,transaction,GEHALT ACME GMBH,,2450.00,2450.00,3437.20,", 2},
        {"2024-06-07,transaction,BAECKEREI KAMPS,0.50,,-0.50,3436.70,", 2},
        {"2024-06-10,transaction,MIETE JUNI,1150.00,,-1150.00,2286.70,", 2},
        {"2024-06-28,transaction,ZINSEN,,0.05,0.05,2286.75,", 2},
        {"2024-06-30,transaction,Zinsgutschrift klein,,0.50,0.50,2287.25,", 1},
    };
    for (const auto& row : rows) EXPECT_EQ(count(row.line), row.files) << row.line << " in\n" << csv;
}

// A CSV export as real exporters write it: a blank before a quoted
// description holding a comma, an unquoted amount with a thousands comma,
// and a row without an amount. Each such row was stored as a wrong amount or
// dropped without a word; now the rows that read are stored and the others
// stand with their statement on the Statements page, until a re-read
// renews them.
TEST_F(StatementCommands, RowsNotReadStandWithTheirStatement) {
    const char* parser = R"(name: Harbour CSV
fileTypes: [csv]
dateFormats: ['%Y-%m-%d']
sign: signed
table:
  columns: {date: Date, description: Description, amount: Amount}
)";
    app.folder_.write("Kavero Zederarevo/Plugins/harbour-parser.yaml", parser);
    const fs::path month = watched_month("csv@harbour.example", "Harbour", "harbour-parser.yaml", "2026-03");
    std::ofstream(month / "Personal - Harbour - march.csv") << "Date, Description, Amount\n"
                                                               "2026-03-01, \"Refund 5, 10\", 3.00\n"
                                                               "2026-03-02,Car,-12,500.00\n"
                                                               "2026-03-03,Fee,\n"
                                                               "2026-03-04,Shop,-5.00\n";

    const json update = ok("update_data", {{"from", "2026-03"}, {"to", "2026-03"}});
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]["summary"]["errors"], json::array());
    EXPECT_EQ(update[0]["summary"]["rows"], 2);
    const std::string csv = export_text();
    EXPECT_NE(csv.find("2026-03-01,transaction,\"Refund 5, 10\",,3.00,3.00,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2026-03-04,transaction,Shop,5.00,,-5.00,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("Car"), std::string::npos) << csv;

    const auto problems = [&] {
        for (const json& row : ok("statement_overview")) {
            if (row["month"] == "2026-03" && row["institution"] == "Harbour") {
                EXPECT_EQ(row["status"], "read");
                return row["problems"];
            }
        }
        ADD_FAILURE() << "no row of the statement";
        return json();
    };
    EXPECT_EQ(problems(), json::array({"Not read: 2026-03-02 | Car | -12 | 500.00 (line 3 has 4 values but the "
                                       "header has 3 columns)",
                                       "Not read: 2026-03-03 | Fee |  (no amount found)"}));

    // Told to pass the car by, the parser reads the file again with the fee alone left unread.
    app.folder_.write("Kavero Zederarevo/Plugins/harbour-parser.yaml", std::string(parser) + "skip: ['^Car$']\n");
    EXPECT_EQ(ok("reread_statements", {{"from", "2026-03"}, {"to", "2026-03"}})[0]["summary"]["parsed"], 1);
    EXPECT_EQ(problems(), json::array({"Not read: 2026-03-03 | Fee |  (no amount found)"}));
}

TEST_F(StatementCommands, AddStatementsChecks) {
    const std::string file = testing::reading_fixture("statement.pdf").string();
    const auto call = [&](const std::string& month, json paths, const std::string& account,
                          const std::string& sender) {
        return failure("add_statements",
                       {{"accountId", account}, {"senderId", sender}, {"month", month}, {"paths", paths}});
    };
    // A month that is not a calendar month never becomes a folder name.
    for (const char* month : {"2024-13", "2024-00", "2024-1", "2024/01", "../../x", " 2024-01", ""}) {
        EXPECT_EQ(call(month, {file}, account_id_, sender_id_), "Choose a month") << month;
    }
    EXPECT_EQ(call("2024-01", json::array(), "nobody", sender_id_), "Choose at least one statement file");
    EXPECT_EQ(call("2024-01", {file}, "nobody", sender_id_), "That mailbox no longer exists");
    EXPECT_EQ(call("2024-01", {file}, account_id_, "nobody"), "That institution no longer exists");
    EXPECT_FALSE(fs::exists(root_ / "Statements/Example Bank"));

    const json picked = ok("add_statements", {{"accountId", account_id_}, {"senderId", sender_id_},
                                              {"month", "2024-01"}, {"paths", {"/nowhere/scan.jpg", file}}});
    EXPECT_EQ(picked["files"][0]["save"], "failed");
    EXPECT_EQ(picked["files"][0]["message"], "Not a PDF, CSV or Excel file");
    EXPECT_EQ(picked["summary"]["parsed"], 1);
}

// A new display name for a mailbox with statements: its files keep the name
// they were saved with, so the Statements page still shows them read and
// the same statement added again is found saved, not stored a second time.
TEST_F(StatementCommands, ARenamedMailboxKeepsItsStatementsInSight) {
    const fs::path stored = root_ / "Statements/Example Bank/2024-01/Personal - Example Bank - statement.pdf";
    ASSERT_EQ(add("2024-01", "statement.pdf")["files"][0]["path"], stored.string());
    for (const char* label : {"Household", "Family"}) {
        json account = ok("list_accounts")[0];
        account["label"] = label;
        EXPECT_EQ(ok("save_account", {{"req", {{"account", account}, {"password", nullptr}}}})["label"], label);
        EXPECT_EQ(ok("list_accounts")[0]["fileLabel"], "Personal");
        std::vector<json> rows;
        for (const auto& row : ok("statement_overview")) {
            if (row["month"] == "2024-01") rows.push_back(row);
        }
        ASSERT_EQ(rows.size(), 1u) << label;
        EXPECT_EQ(rows[0]["status"], "read");
        EXPECT_EQ(rows[0]["account"], label);
        EXPECT_EQ(rows[0]["fileName"], stored.filename().string());
        const json again = add("2024-01", "statement.pdf");
        EXPECT_EQ(again["files"][0]["save"], "alreadySaved");
        EXPECT_EQ(again["files"][0]["path"], stored.string());
        EXPECT_EQ(ok("update_data", {{"from", "2024-01"}, {"to", "2024-01"}})[0]["summary"]["alreadyParsed"], 1);
    }
    EXPECT_EQ(ok("stored_statements").size(), 1u);

    // A mailbox without statement files takes its new name for its files.
    json fresh = ok("list_accounts")[0];
    fresh["id"] = "";
    fresh["label"] = "Savings";
    fresh["savePath"] = (root_ / "Savings").string();
    json saved = ok("save_account", {{"req", {{"account", fresh}, {"password", "pw"}}}});
    EXPECT_FALSE(saved.contains("fileLabel"));
    saved["label"] = "Rainy days";
    EXPECT_FALSE(ok("save_account", {{"req", {{"account", saved}, {"password", nullptr}}}}).contains("fileLabel"));
}

// A mailed statement saved again from the browser: added by hand it is not
// copied, and a copy already in the folder shows read as that statement,
// while the statement stays with its own file through every run.
TEST_F(StatementCommands, ACopyOfAStoredStatementSettles) {
    const fs::path stored = root_ / "Statements/Example Bank/2024-01/Personal - Example Bank - statement.pdf";
    ASSERT_EQ(add("2024-01", "statement.pdf")["files"][0]["path"], stored.string());
    const std::string bytes = app.folder_.read(fs::relative(stored, app.folder_.path()));
    app.folder_.write("Downloads/statement (1).pdf", bytes);
    const json again = ok("add_statements", {{"accountId", account_id_}, {"senderId", sender_id_}, {"month", "2024-02"},
                                             {"paths", {(app.folder_ / "Downloads/statement (1).pdf").string()}}});
    EXPECT_EQ(again["files"][0]["save"], "alreadySaved");
    EXPECT_EQ(again["files"][0]["path"], stored.string());
    EXPECT_EQ(again["summary"]["alreadyParsed"], 1);
    EXPECT_FALSE(fs::exists(root_ / "Statements/Example Bank/2024-02"));

    // A copy saved before adding knew of stored statements.
    const std::string copy_name = "Personal - Example Bank - statement (1).pdf";
    app.folder_.write(fs::relative(stored.parent_path() / copy_name, app.folder_.path()), bytes);
    for (int run = 0; run < 2; ++run) {
        const json update = ok("update_data", {{"from", "2024-01"}, {"to", "2024-01"}});
        EXPECT_EQ(update[0]["summary"]["alreadyParsed"], 2);
        std::map<std::string, json> by_name;
        for (const auto& row : ok("statement_overview")) {
            if (row["month"] == "2024-01") by_name[row["fileName"].get<std::string>()] = row;
        }
        ASSERT_EQ(by_name.size(), 2u);
        const json& own = by_name[stored.filename().string()];
        const json& copy = by_name[copy_name];
        EXPECT_EQ(own["status"], "read");
        EXPECT_TRUE(own["statementId"].is_number());
        EXPECT_EQ(copy["status"], "read");
        EXPECT_EQ(copy["note"], "the same file as " + stored.filename().string());
        EXPECT_TRUE(copy["statementId"].is_null());
        EXPECT_EQ(copy["rows"], own["rows"]);
        EXPECT_EQ(ok("stored_statements").size(), 1u);
    }
}

// Each writer's CSV bytes (tests/reading/csv_writer_shapes.h) through
// update_data, one institution each: the rows that read are stored with
// their amounts and signs, the others stand with their statement on the
// Statements page, under the user's locale.
class CsvWriterShapesThroughUpdateData : public StatementCommands, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        before_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << "locale " << GetParam() << " is not installed here";
        StatementCommands::SetUp();
    }
    void TearDown() override { std::setlocale(LC_ALL, before_.c_str()); }

private:
    std::string before_;
};

// A stored row as the transactions export writes it, date to amount.
std::string exported_line(const std::string& stored) {
    const auto bar = stored.find('|'), last = stored.rfind('|');
    std::string description = stored.substr(bar + 1, last - bar - 1);
    if (description.find_first_of(",\"") != std::string::npos) {
        std::string quoted = "\"";
        for (char c : description) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        description = quoted + "\"";
    }
    const std::string amount = stored.substr(last + 1);
    const bool out = amount.starts_with('-');
    const std::string money = out ? amount.substr(1) : amount;
    return fmt::format("{},transaction,{},{},{},{},", stored.substr(0, bar), description, out ? money : "",
                       out ? "" : money, amount);
}

TEST_P(CsvWriterShapesThroughUpdateData, RowsStoredOrShownNotRead) {
    const auto& shapes = testing::csv_writer_shapes();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string name = fmt::format("Shape{}", i);
        app.folder_.write(fmt::format("Kavero Zederarevo/Plugins/shape{}-parser.yaml", i),
                          testing::csv_shape_plugin(shapes[i], name));
        const fs::path month = watched_month(fmt::format("shape{}@csv.example", i), name,
                                             fmt::format("shape{}-parser.yaml", i), "2026-03");
        std::ofstream(month / fmt::format("Personal - {} - march.csv", name), std::ios::binary) << shapes[i].bytes;
    }
    const json update = ok("update_data", {{"from", "2026-03"}, {"to", "2026-03"}});
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]["summary"]["errors"], json::array());
    EXPECT_EQ(update[0]["summary"]["parsed"], shapes.size());
    std::size_t rows = 0;
    for (const auto& shape : shapes) rows += shape.stored.size();
    EXPECT_EQ(update[0]["summary"]["rows"], rows);

    const std::string csv = export_text();
    std::map<std::string, json> problems;
    for (const json& row : ok("statement_overview")) {
        if (row["month"] == "2026-03") problems[row["institution"].get<std::string>()] = row["problems"];
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        for (const auto& stored : shapes[i].stored) {
            EXPECT_NE(csv.find(exported_line(stored)), std::string::npos) << shapes[i].writer << ": " << stored << " in\n" << csv;
        }
        json expected = json::array();
        for (const auto& text : shapes[i].not_read) expected.push_back("Not read: " + text);
        EXPECT_EQ(problems[fmt::format("Shape{}", i)], expected) << shapes[i].writer;
    }
}

KZ_IN_EVERY_USER_LOCALE(CsvWriterShapesThroughUpdateData);

}  // namespace
}  // namespace kz
