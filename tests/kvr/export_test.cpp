/*
 * Runs the export from a store's staged rows into a folder of Kavero CSV files and compares both
 * the reported result and the exact file text. A test stages rows through SQL, may plant CSV files
 * beforehand, then exports with a fixed time, so that new file names and backup folders are
 * predictable. In the result, files holds networth, income and expense at indexes 0, 1 and 2, and
 * the tests rely on that order. Much of the checking turns on telling rows typed in Kavero, which
 * must survive, from rows the program wrote, which it may replace or drop. The last two tests need
 * no store and check the keys and the JSON form alone.
 */
#include "kvr/export.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kvr/backups.h"
#include "kvr/data_folder.h"
#include "kvr/python_csv.h"
#include "kvr/staged_rows.h"
#include "records/json_record.h"
#include "store/store_test_support.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing_support::StoreTest;

// Serves both as the suffix of a new data set, after an underscore, and as the name of the backup
// folder.
constexpr const char* kTime = "20250131_184502";
const std::string kNetworthHeader = "id,type,category,description,amount,monthYear,isEmergencyFund,goal\n";
const std::string kFlowHeader = "id,type,category,description,amount,monthYear\n";

// Binary mode keeps line ends and every other byte as they are, since the tests compare whole
// files. This takes a full path, for files in a backup; the fixture's read takes a name inside the
// data folder.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Row ids in the files are derived from the store's ids, so expectations compute them the same way
// instead of spelling out numbers.
std::string id_of(const std::string& source) { return std::to_string(kvr_row_id(source)); }

// Gives each test a fresh store and an empty data folder. The helpers stage rows through db_ and
// plant or read files under kvr_; nothing reaches the folder from the store until exported or
// run_kvr_export is called.
class KvrExport : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        kvr_ = root_ / "kavero";
        fs::create_directories(kvr_);
        db_ = std::make_unique<Connection>(open());
        // Staged rows are written straight into the store's tables here.
        run("PRAGMA foreign_keys = OFF");
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is
    // recorded and the test goes on.
    void run(const std::string& sql) { ASSERT_TRUE(db_->execute_batch(sql.c_str()).has_value()) << sql; }
    // goal and account go into the statement as raw SQL: the default NULL is a real null, and a
    // text needs its own quotes, as in "'Car'". The description becomes "d " and the id, which is
    // how tests recognise a row in the output.
    void networth(const std::string& id, const std::string& type, const std::string& category, double amount,
                  const std::string& month, const std::string& goal = "NULL", const std::string& account = "NULL") {
        run(fmt::format("INSERT INTO networth (id, type, category, description, amount, monthYear, isEmergencyFund, "
                        "goal, account) VALUES ('{}', '{}', '{}', 'd {}', {}, '{}', 0, {}, {})",
                        id, type, category, id, amount, month, goal, account));
    }
    // The type is stored as lower-case essential, while the exported file says Essential. The
    // values are given by position, so they must follow the column order of the expenses table.
    void expense(const std::string& id, const std::string& category, double amount, const std::string& month) {
        run(fmt::format("INSERT INTO expenses VALUES ('{}', 'essential', '{}', 'd {}', {}, '{}')", id, category, id,
                        amount, month));
    }
    void write_file(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // an export reads it.
        std::ofstream(kvr_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(kvr_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Pass false for a preview. ASSERT cannot be used in a function that returns a value, so a
    // failure is recorded and an empty result handed back.
    KvrExportResult exported(bool write = true) {
        auto result = run_kvr_export(*db_, kvr_, write, kTime);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
        return result.value_or(KvrExportResult{});
    }
    // Includes subfolders and what is in them, so a backup would show up here. Sorting is needed
    // because directory iteration has no fixed order.
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(kvr_)) names.push_back(fs::relative(e.path(), kvr_));
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path kvr_;
    // A pointer, so that a test can swap in another store and keep using the staging helpers on
    // it.
    std::unique_ptr<Connection> db_;
};

TEST_F(KvrExport, APreviewCreatesNothing) {
    networth("n1", "asset", "Bank", 100, "2025-01", "'Car'", "'Main'");
    expense("e1", "Rent", 700, "2025-01");
    const auto result = exported(false);
    EXPECT_TRUE(result.new_data_set);
    // The preview already names the suffix that a real export at this time would use.
    EXPECT_EQ(result.suffix, "_20250131_184502");
    EXPECT_FALSE(result.backup.has_value());
    ASSERT_EQ(result.files.size(), 3u);
    for (const auto& f : result.files) EXPECT_FALSE(f.exists);
    EXPECT_EQ(result.files[0].added, 1u);
    EXPECT_EQ(result.files[2].changes.at(0).change, "new");
    EXPECT_EQ(result.goals.added, (std::vector<std::string>{"Car"}));
    EXPECT_EQ(result.accounts.added.size(), 1u);
    EXPECT_TRUE(listing().empty());
}

TEST_F(KvrExport, IntoAnEmptyFolderCreatesTheTablesWithoutABackup) {
    // fmt prints the shortest text that reads back as the same double, so the store receives
    // 0.30000000000000004.
    expense("e1", "Rent", 0.1 + 0.2, "2025-01");
    const auto result = exported();
    EXPECT_FALSE(result.backup.has_value());
    // All three tables are created even when two have no rows, but no goals or accounts file, as
    // the row names neither.
    EXPECT_EQ(listing(), (std::vector<std::string>{"expense_20250131_184502.csv", "income_20250131_184502.csv",
                                                   "networth_20250131_184502.csv"}));
    EXPECT_EQ(read("networth_20250131_184502.csv"), kNetworthHeader);
    EXPECT_EQ(read("income_20250131_184502.csv"), kFlowHeader);
    // Money is written to the cent, never as the float sum's 17 digits.
    EXPECT_EQ(read("expense_20250131_184502.csv"), kFlowHeader + id_of("e1") + ",Essential,Rent,d e1,0.3,2025-01\n");
}

TEST_F(KvrExport, OverExistingFilesBacksUpFirstAndKeepsKaveroRows) {
    // Id 17 lies far below the range of program row ids, so this row counts as made in Kavero and
    // must stay byte for byte.
    const std::string old_networth = kNetworthHeader + "17,Asset,Home,House,250000,2025-01,0,\n";
    const std::string old_goals = "id,name\n5,Holiday\n";
    write_file("networth_x.csv", old_networth);
    write_file("goals_x.csv", old_goals);
    write_file("ef_x.csv", "id\n");
    write_file("networth_y.csv", "id\n");
    networth("n1", "asset", "Bank", 100, "2025-01", "'Car'");
    const auto result = exported();
    EXPECT_EQ(result.suffix, "_x");
    EXPECT_EQ(result.other_suffixes, (std::vector<std::string>{"_y"}));
    const fs::path backup = kvr_backups_folder(kvr_) / kTime;
    EXPECT_EQ(result.backup, backup.string());
    std::vector<std::string> copied;
    for (const auto& e : fs::directory_iterator(backup)) copied.push_back(e.path().filename());
    std::sort(copied.begin(), copied.end());
    // Only the files this export may rewrite are copied: ef_x.csv and the other data set's
    // networth_y.csv are left out.
    EXPECT_EQ(copied, (std::vector<std::string>{"goals_x.csv", "networth_x.csv"}));
    EXPECT_EQ(slurp(backup / "networth_x.csv"), old_networth);
    EXPECT_EQ(result.files[0].manual_kept, 1u);
    EXPECT_EQ(read("networth_x.csv"),
              old_networth + id_of("n1") + ",Asset,Bank,d n1,100,2025-01,0,Car\n");
    // The new goal is appended with the palette's colour after the one goal there.
    EXPECT_EQ(read("goals_x.csv"), "id,name,target,current,deadline,description,colorValue\n5,Holiday\n" +
                                       std::to_string(kvr_row_id("goal:car")) + ",Car,0,0,,," +
                                       std::to_string(0xff26a69au) + "\n");
    EXPECT_EQ(read("networth_y.csv"), "id\n");

    // A second export in the same second backs up beside the first.
    const auto again = exported();
    EXPECT_EQ(again.backup, (kvr_backups_folder(kvr_) / (std::string(kTime) + " (2)")).string());
    EXPECT_EQ(slurp(backup / "networth_x.csv"), old_networth);
}

TEST_F(KvrExport, DuplicatesOfKaveroRowsAreSkippedAndTheirProgramRowsRemoved) {
    expense("e1", "Rent", 7.25, "2025-01");
    expense("e2", "Power", 30, "2025-01");
    // The first expense row was typed in Kavero and has the key 2025-01|essential|rent|725, the
    // same as e1 despite its spaces, case, 7.250 and other description. So e1 is skipped, and the
    // row an earlier export wrote for it, the second one, has to go, or the rent would count
    // twice. Only e2 is added.
    write_file("networth_x.csv", kNetworthHeader);
    write_file("expense_x.csv", kFlowHeader + "1, ESSENTIAL , rent ,by hand,7.250, 2025-01 \n" + id_of("e1") +
                                    ",Essential,Rent,d e1,7.25,2025-01\n");
    const auto result = exported();
    const auto& expense_result = result.files[2];
    EXPECT_EQ(expense_result.skipped_duplicates, (std::vector<std::string>{"2025-01 · Essential · Rent · d e1 · 7.25"}));
    EXPECT_EQ(expense_result.skipped_matches, (std::vector<std::string>{"2025-01 · ESSENTIAL · rent · by hand · 7.25"}));
    EXPECT_EQ(expense_result.added, 1u);
    EXPECT_EQ(expense_result.removed, 1u);
    // Removed rows follow the staged rows in the list of changes.
    EXPECT_EQ(expense_result.changes.back().change, "removed");
    EXPECT_EQ(expense_result.changes.back().amount, 7.25);
    EXPECT_EQ(read("expense_x.csv"), kFlowHeader + "1, ESSENTIAL , rent ,by hand,7.250, 2025-01 \n" + id_of("e2") +
                                         ",Essential,Power,d e2,30,2025-01\n");
}

// Each row made in Kavero stands for one staged row with its key: two real
// coffees against one typed in Kavero export one, and the preview names the
// Kavero row each skipped row stands for.
TEST_F(KvrExport, EachKaveroRowStandsForOneStagedRow) {
    expense("c1", "Food", 3.5, "2025-01");
    expense("c2", "Food", 3.5, "2025-01");
    expense("c3", "Food", 3.5, "2025-01");
    expense("t1", "Food", 3.5, "2025-02");
    // Coffee and Cake both have the key 2025-01|essential|food|350, so they cover c1 and c2 and
    // leave c3 to be exported. Tea has the key of 2025-02 and covers t1.
    const std::string typed = kFlowHeader + "1,Essential,food,Coffee,3.50,2025-01\n" +
                              "2,Essential,Food,Tea,3.5,2025-02\n" + "3,essential,FOOD, Cake ,3.5,2025-01\n";
    write_file("expense_x.csv", typed);
    write_file("networth_x.csv", kNetworthHeader);
    const auto preview = exported(false).files[2];
    // Staged rows come newest month first, then by description.
    EXPECT_EQ(preview.skipped_duplicates, (std::vector<std::string>{"2025-02 · Essential · Food · d t1 · 3.5",
                                                                     "2025-01 · Essential · Food · d c1 · 3.5",
                                                                     "2025-01 · Essential · Food · d c2 · 3.5"}));
    // Each entry stands at the same index as the staged row it covers; rows with one key are used
    // up in file order, Coffee before Cake. The text is trimmed but keeps its case.
    EXPECT_EQ(preview.skipped_matches, (std::vector<std::string>{"2025-02 · Essential · Food · Tea · 3.5",
                                                                  "2025-01 · Essential · food · Coffee · 3.5",
                                                                  "2025-01 · essential · FOOD · Cake · 3.5"}));
    EXPECT_EQ(preview.added, 1u);
    exported();
    EXPECT_EQ(read("expense_x.csv"), typed + id_of("c3") + ",Essential,Food,d c3,3.5,2025-01\n");
    // Once exported, the third coffee is the program's own row: unchanged,
    // while the two Kavero rows still stand for the other two.
    const auto again = exported(false).files[2];
    EXPECT_EQ(again.skipped_duplicates.size(), 3u);
    EXPECT_EQ(again.unchanged, 1u);
    EXPECT_EQ(again.removed, 0u);
}

TEST_F(KvrExport, ChangeLabelsCompareTrimmedFieldsAndCents) {
    // Four of these rows share month, type, category and amount. They do not shadow each other,
    // because the matching file rows have program ids and only rows made in Kavero cover staged
    // ones.
    networth("keep", "asset", "Bank", 150, "2025-01");
    networth("case", "asset", "Bank", 10, "2025-01");
    networth("short", "asset", "Bank", 10, "2025-01");
    networth("plus", "asset", "Bank", 10, "2025-01");
    networth("goal", "asset", "Bank", 10, "2025-01");
    // Spaces around Asset and 150.001, which is 15000 cents like 150, make no change. Lower-case
    // asset does, as labels compare case where duplicate keys do not, and so does a row that lacks
    // its last two fields. A goal set in Kavero on a row staged without one is kept and does not
    // count as an update.
    write_file("networth_x.csv", kNetworthHeader +
        id_of("keep") + ", Asset ,Bank,d keep,150.001,2025-01,0,\n" +
        id_of("case") + ",asset,Bank,d case,10,2025-01,0,\n" +
        id_of("short") + ",Asset,Bank,d short,10,2025-01\n" +
        "+" + id_of("plus") + ",Asset,Bank,d plus,10,2025-01,0,\n" +
        id_of("goal") + ",Asset,Bank,d goal,10,2025-01,0,Set in Kavero\n");
    const auto result = exported();
    std::map<std::string, std::string> labels;
    // The change is part of the map key because "d plus" occurs twice, once as new and once as
    // removed.
    for (const auto& c : result.files[0].changes) labels[c.description + "/" + c.change] = c.change;
    EXPECT_EQ(result.files[0].unchanged, 2u);  // keep, goal
    EXPECT_EQ(result.files[0].updated, 2u);    // case, short
    EXPECT_EQ(result.files[0].added, 1u);      // plus: its "+" id text matches no staged id
    EXPECT_EQ(result.files[0].removed, 1u);
    EXPECT_TRUE(labels.contains("d keep/unchanged"));
    EXPECT_TRUE(labels.contains("d case/updated"));
    EXPECT_TRUE(labels.contains("d short/updated"));
    EXPECT_TRUE(labels.contains("d plus/new"));
    EXPECT_TRUE(labels.contains("d plus/removed"));
    EXPECT_NE(read("networth_x.csv").find(id_of("goal") + ",Asset,Bank,d goal,10,2025-01,0,Set in Kavero\n"),
              std::string::npos);
    // The id with a plus sign still reads as a program id, so its row is dropped while the staged
    // row is added under the plain id.
    EXPECT_EQ(read("networth_x.csv").find("+" + id_of("plus")), std::string::npos);
}

TEST_F(KvrExport, ASecondExportChangesNothing) {
    networth("n1", "asset", "Bank", 100.5, "2025-01", "'Car'", "'Main'");
    // The account name differs from Main only in case and spaces, so both rows must count toward
    // one account: 100.5 - 400 = -299.5.
    networth("n2", "liability", "Card", 400, "2025-01", "NULL", "' main '");
    expense("e1", "Rent", 700, "2025-01");
    exported();
    std::map<std::string, std::string> first;
    for (const auto& f : listing()) {
        // Leaves out dot-named entries such as the backups folder, which cannot be read as a
        // table.
        if (!f.starts_with(".")) first[f] = read(f);
    }
    const auto second = exported();
    for (const auto& f : second.files) {
        EXPECT_EQ(f.added + f.updated + f.removed, 0u);
        // Together with the zero sum above, this means that every change listed is an unchanged
        // row.
        EXPECT_EQ(f.unchanged, f.changes.size());
    }
    EXPECT_TRUE(second.goals.added.empty());
    EXPECT_TRUE(second.accounts.added.empty());
    EXPECT_TRUE(second.accounts.updated.empty());
    for (const auto& [name, text] : first) EXPECT_EQ(read(name), text) << name;
    // The account balance is the asset less the liability of its latest month.
    EXPECT_NE(first.at("accounts_20250131_184502.csv").find(",Main,-299.5,"), std::string::npos);
}

// Two stores of a household export to one shared folder in turn: each
// replaces and drops only the program rows it wrote itself.
TEST_F(KvrExport, TwoStoresOnOneFolderKeepEachOthersRows) {
    auto bob_db = open_database(root_ / "bob.sqlite");
    ASSERT_TRUE(bob_db);
    // The staging helpers write through db_, so Bob's connection takes its place while his row is
    // staged, and Alice's returns before her rows are.
    auto alice = std::move(db_);
    db_ = std::make_unique<Connection>(std::move(*bob_db));
    run("PRAGMA foreign_keys = OFF");
    expense("b1", "Food", 12, "2025-01");
    auto bob = std::move(db_);
    db_ = std::move(alice);
    expense("a1", "Rent", 700, "2025-01");
    expense("a2", "Power", 30, "2025-01");
    // Sums up one store's export as text. at(2) picks the expenses and throws if the export failed
    // and left no files.
    const auto export_from = [&](Connection& store) {
        auto result = run_kvr_export(store, kvr_, true, kTime);
        EXPECT_TRUE(result) << (result ? "" : result.error().text());
        const auto& expenses = result.value_or(KvrExportResult{}).files.at(2);
        return std::to_string(expenses.added) + " added " + std::to_string(expenses.removed) + " removed";
    };
    // Looks the ids up in a fixed order, so the answer tells which rows are present, whatever
    // their order in the file.
    const auto in_file = [&] {
        std::string ids;
        for (const std::string id : {"a1", "a2", "b1"}) {
            if (read("expense" + std::string("_") + kTime + ".csv").find(id_of(id)) != std::string::npos) ids += id;
        }
        return ids;
    };
    EXPECT_EQ(export_from(*db_), "2 added 0 removed");
    // Alice's two rows have program ids that Bob's store does not stage, yet his export must not
    // remove them.
    EXPECT_EQ(export_from(*bob), "1 added 0 removed");
    EXPECT_EQ(in_file(), "a1a2b1");
    EXPECT_EQ(export_from(*db_), "0 added 0 removed");
    EXPECT_EQ(export_from(*bob), "0 added 0 removed");
    EXPECT_EQ(in_file(), "a1a2b1");
    run("DELETE FROM expenses WHERE id = 'a2'");
    // The row leaves through the store that wrote it. Bob's export after it neither drops a1 nor
    // brings a2 back.
    EXPECT_EQ(export_from(*db_), "0 added 1 removed");
    EXPECT_EQ(export_from(*bob), "0 added 0 removed");
    EXPECT_EQ(in_file(), "a1b1");
}

// A folder an older version of this store exported to holds its program
// rows, of which it kept no record: the first export still takes them all
// for its own, so a row it no longer stages is dropped, not left behind.
TEST_F(KvrExport, RowsAnOlderVersionWroteAreStillItsOwn) {
    expense("e1", "Rent", 700, "2025-01");
    write_file("networth_x.csv", kNetworthHeader);
    write_file("expense_x.csv", kFlowHeader + id_of("e1") + ",Essential,Rent,d e1,700,2025-01\n" + id_of("gone") +
                                    ",Essential,Gym,d gone,20,2024-12\n");
    const auto result = exported();
    // This must hold together with the test above, where a first export finds another store's rows
    // and leaves them alone.
    EXPECT_EQ(result.files[2].removed, 1u);
    EXPECT_EQ(read("expense_x.csv"), kFlowHeader + id_of("e1") + ",Essential,Rent,d e1,700,2025-01\n");
}

TEST_F(KvrExport, EveryWrittenFileReadsBackInPython) {
    // The quotes, comma, line feed and lone carriage return all force the writer to quote a field.
    // The goal and the account also make the export create goals_x.csv and accounts_x.csv, so all
    // five files listed below exist.
    networth("n1", "asset", "Bank, \"big\"", 100, "2025-01", "'Car\nline'", "'Main'");
    expense("e1", "Rent\rcr", -3.333, "2025-01");
    // The planted file opens with a byte order mark and mixes line ends: LF after the header, CRLF
    // after the row.
    write_file("networth_x.csv", "\xEF\xBB\xBF" + kNetworthHeader + "9,Asset,\"a,b\",\"two\nlines\",5,2025-01,0,\r\n");
    exported();
    std::vector<fs::path> files;
    for (const auto* name : {"networth_x.csv", "expense_x.csv", "income_x.csv", "goals_x.csv", "accounts_x.csv"}) {
        files.push_back(kvr_ / name);
    }
    const auto python = testing::python_csv_records(files);
    ASSERT_EQ(python.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Compares the parsed records, not the text, so Python's csv reading and the program's own
        // must agree on each field.
        EXPECT_EQ(python[i], nlohmann::json(read_table_snapshot(files[i]).value().records)) << files[i];
    }
}

TEST_F(KvrExport, FailuresNameWhatFailed) {
    auto missing = run_kvr_export(*db_, kvr_ / "nowhere", true, kTime);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "KVR data folder not found: " + (kvr_ / "nowhere").string());
    // The byte FF never occurs in valid UTF-8. The export below is a preview, which must report an
    // unreadable table just as a real one does.
    write_file("networth_x.csv", "id\n1,\xFF\n");
    auto bad = run_kvr_export(*db_, kvr_, false, kTime);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().text().starts_with((kvr_ / "networth_x.csv").string() + ": CSV parse error"));
}

TEST(KvrExportKeys, DuplicateKeysAndProgramIds) {
    // The key is the month, the type and category trimmed and in lower case, and the amount in
    // cents: 7.25 gives 725. Lower-casing covers letters beyond ASCII, as in É to é, and an amount
    // that is not a number counts as 0.
    EXPECT_EQ(duplicate_key("2025-01", "Essential", " Rent ", 7.25), "2025-01|essential|rent|725");
    EXPECT_EQ(duplicate_key("2025-01", "\xC3\x89PARGNE", "X", std::nan("")), "2025-01|\xC3\xA9pargne|x|0");
    // Program ids run from 8000000000000000 to 8017592186044415, both included, which is 2^44
    // values. Outer spaces, one plus sign and leading zeros are accepted; a second sign, a minus,
    // trailing letters or a number too large for 64 bits are not.
    const std::vector<std::pair<std::string, bool>> ids{
        {"8000000000000000", true},  {" 8017592186044415 ", true}, {"8017592186044416", false},
        {"7999999999999999", false}, {"+8000000000000001", true},  {"08000000000000001", true},
        {"", false},                 {"abc", false},               {"8000000000000001x", false},
        {"++8000000000000001", false}, {"99999999999999999999", false}, {"-8000000000000001", false},
    };
    for (const auto& [text, expected] : ids) EXPECT_EQ(is_program_row_id(text), expected) << text;
}

TEST(KvrExportResultJson, WritesEveryKeyInOrder) {
    KvrExportResult result;
    result.folder = "/k";
    result.suffix = "_x";
    TableExportResult table;
    table.table = Table::Networth;
    table.path = "/k/networth_x.csv";
    // JSON has no NaN, so this amount must come out as null, like the missing previous balance
    // below.
    table.changes.push_back({"2025-01", "Asset", "Bank", "d", std::nan(""), "new"});
    result.files.push_back(table);
    result.accounts.added.push_back({"Main", 1.5, "2025-01", std::nullopt});
    // The whole text is compared, so renaming, reordering or leaving out a key fails here, also
    // for fields left at their defaults.
    EXPECT_EQ(json::to_json_text(result),
              R"({"folder":"/k","suffix":"_x","newDataSet":false,"otherSuffixes":[],"files":[{"table":"networth",)"
              R"("path":"/k/networth_x.csv","exists":false,"manualKept":0,"added":0,"updated":0,"unchanged":0,)"
              R"("removed":0,"changes":[{"monthYear":"2025-01","type":"Asset","category":"Bank","description":"d",)"
              R"("amount":null,"change":"new"}],"skippedDuplicates":[],"skippedMatches":[]}],"goals":{"path":"","exists":false,)"
              R"("kept":0,)"
              R"("added":[]},"accounts":{"path":"","exists":false,"kept":0,"added":[{"name":"Main","balance":1.5,)"
              R"("monthYear":"2025-01","previous":null}],"updated":[]},"backup":null,"historyError":null})");
}

}  // namespace
}  // namespace kz
