/*
 * Checks how the items of manual-items.yaml are written to the database and kept in step with the
 * file. Each item becomes a statement keyed `manual:` plus its trimmed, lower-case name, with one
 * row per month. A classifier callback is then asked to tag that statement, and once the items are
 * through, manual statements no longer named in the file are removed. The fixture changes the
 * file, runs the step for a fixed month and reads the tables back; later tests go through
 * update_manual_items and update_data_blocking, which decide whether the step runs at all.
 */
#include "manual/manual_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "store/row_identity.h"
#include "store/statement_jobs.h"
#include "store/store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;

// Stands in for the rule plugins: notes which statements it was asked about
// and stages the balance rows as net-worth rows, as tagging would.
}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not search unnamed namespaces,
// so it has to stand between the two blocks.
void PrintTo(const ManualSyncResult& r, std::ostream* out) {
    *out << "{items " << r.items << ", rows " << r.rows << ", errors [";
    for (const auto& e : r.errors) *out << e << "; ";
    *out << "]}";
}

namespace {

struct FakeClassifier {
    std::vector<std::string> keys;
    // The key whose tagging is to fail; other statements are staged as usual.
    std::string fail_on;

    ClassifyStatement callback() {
        return [this](Connection& connection, std::string_view key) -> DbResult<void> {
            // Noted before the failure below, so a key that fails is still in the list.
            keys.emplace_back(key);
            if (key == fail_on) return std::unexpected(DbError{SQLITE_ERROR, "tagging broke"});
            // The statement has to be in the database by now, since its rows are found through
            // file_hash. The id is the row's uuid, so staging the same month again replaces its
            // row. substr(date, 1, 7) turns 2026-03-01 into 2026-03, and rows that aren't
            // balances, such as income, stage nothing.
            auto insert = TRY(connection.prepare(
                "INSERT OR REPLACE INTO networth (id, type, category, description, amount, monthYear) "
                "SELECT uuid, kind, category, description, balance, substr(date, 1, 7) FROM transactions "
                "WHERE row_type = 'balance' AND statement_id = (SELECT id FROM statements WHERE file_hash = ?1)"));
            TRY(insert.bind(1, key));
            return insert.run();
        };
    }
};

class ManualStore : public StoreTest {
protected:
    fs::path plugins() { return root_ / "Plugins"; }
    void write_items(const std::string& text) {
        fs::create_directories(plugins());
        // The temporary stream closes at the end of this statement, so the whole text is written
        // out before the next sync reads it.
        std::ofstream(plugins() / "manual-items.yaml", std::ios::binary | std::ios::trunc) << text;
    }
    // The month is an argument, so the row counts don't depend on today's date.
    ManualSyncResult sync(const char* month = "2026-04") {
        auto connection = open();
        return sync_manual_items(connection, plugins(), classifier.callback(), month);
    }
    // Everything the manual items leave in the store, to compare before and after.
    std::vector<std::vector<std::string>> snapshot() {
        auto connection = open();
        // Ordered by key and seq, not by insertion, so manual:gold comes before manual:house rent
        // although rent is first in the file. The net-worth rows follow at the end.
        auto rows = rows_of(connection,
                            "SELECT s.file_hash, t.seq, t.date, t.description, t.debit, t.credit, t.amount, "
                            "t.balance, t.uuid, t.kind, t.type, t.category, t.subcategory, t.rule, t.row_type "
                            "FROM statements s JOIN transactions t ON t.statement_id = s.id "
                            "ORDER BY s.file_hash, t.seq");
        for (auto& row : rows_of(connection, "SELECT id, amount, monthYear FROM networth ORDER BY id"))
            rows.push_back(row);
        return rows;
    }
    FakeClassifier classifier;
};

// Up to 2026-04 rent has three months and gold two, five rows in all. The blanks around the texts
// must be trimmed away, and the blank subcategory has to end up as NULL.
const char* kRentAndGold =
    "items:\n"
    "  - name: ' House rent '\n    kind: income\n    type: ' passive '\n    category: ' Rent '\n"
    "    subcategory: '  '\n    start: 2026-02\n    amount: 1500\n"
    "  - name: Gold\n    kind: asset\n    category: Metals\n    subcategory: ' Coins '\n"
    "    start: 2026-03\n    amount: 100\n    increment: 10\n";

TEST_F(ManualStore, EachItemIsAStatementWithOneRowPerMonth) {
    write_items(kRentAndGold);
    EXPECT_EQ(sync(), (ManualSyncResult{{}, 2, 5}));
    EXPECT_EQ(classifier.keys, (std::vector<std::string>{"manual:house rent", "manual:gold"}));
    auto connection = open();
    EXPECT_EQ(rows_of(connection, "SELECT file_hash, file_path, file_name, plugin FROM statements ORDER BY id"),
              (std::vector<std::vector<std::string>>{
                  {"manual:house rent", (plugins() / "manual-items.yaml").string(), "manual-items.yaml",
                   "manual-items.yaml"},
                  {"manual:gold", (plugins() / "manual-items.yaml").string(), "manual-items.yaml",
                   "manual-items.yaml"}}));
    using Row = std::vector<std::string>;
    // The uuid is made from the key and seq, and seq comes from the month itself, 2026 * 12 + 3 =
    // 24315, not from a running count. A month thus keeps its uuid when the item's start moves.
    const auto gold = [](std::uint64_t seq, const char* date, const char* balance) {
        return Row{"manual:gold", std::to_string(seq), date, "Gold", "NULL", "NULL", "0", balance,
                   transaction_uuid("manual:gold", seq), "asset", "NULL", "Metals", "Coins",
                   "manual-items.yaml#2", "balance"};
    };
    const auto rent = [](std::uint64_t seq, const char* date) {
        return Row{"manual:house rent", std::to_string(seq), date, "House rent", "NULL", "1500", "1500", "NULL",
                   transaction_uuid("manual:house rent", seq), "income", "passive", "Rent", "NULL",
                   "manual-items.yaml#1", "transaction"};
    };
    const auto staged = [](std::uint64_t seq, const char* amount, const char* month) {
        return Row{transaction_uuid("manual:gold", seq), amount, month};
    };
    // 2026-02 is month 24314 counted from year 0.
    EXPECT_EQ(snapshot(), (std::vector<Row>{gold(24315, "2026-03-01", "100"), gold(24316, "2026-04-01", "110"),
                                            rent(24314, "2026-02-01"), rent(24315, "2026-03-01"),
                                            rent(24316, "2026-04-01"), staged(24315, "100", "2026-03"),
                                            staged(24316, "110", "2026-04")}));
}

// An expense of 1500 goes to debit with a stored amount of -1500, while one of -20 turns round and
// goes to credit as 20. Zero goes to credit for both income and expense. An asset or liability
// carries its value, sign included, in balance alone, with amount 0.
TEST_F(ManualStore, RowShapeByKind) {
    struct Case {
        Kind kind;
        double amount;
        std::optional<double> debit, credit, balance;
        double stored_amount;
        RowType row_type;
    } const cases[] = {
        {Kind::Income, 1500, {}, 1500, {}, 1500, RowType::Transaction},
        {Kind::Expense, 1500, 1500, {}, {}, -1500, RowType::Transaction},
        {Kind::Expense, -20, {}, 20, {}, 20, RowType::Transaction},
        {Kind::Expense, 0, {}, 0, {}, 0, RowType::Transaction},
        {Kind::Income, 0, {}, 0, {}, 0, RowType::Transaction},
        {Kind::Asset, 250.5, {}, {}, 250.5, 0, RowType::Balance},
        {Kind::Liability, -3, {}, {}, -3, 0, RowType::Balance},
    };
    for (const auto& c : cases) {
        Item item;
        item.name = "  Name ";
        item.kind = c.kind;
        const bool balance = c.kind == Kind::Asset || c.kind == Kind::Liability;
        const StatementRow row = manual_month_row({"2026-04", c.amount}, item, balance);
        const std::string what = std::string(word_of(c.kind)) + " " + std::to_string(c.amount);
        EXPECT_EQ(row.seq, 24316u) << what;
        EXPECT_EQ(date_text(row.date), "2026-04-01") << what;
        EXPECT_EQ(row.description, "Name") << what;
        EXPECT_EQ(row.debit, c.debit) << what;
        EXPECT_EQ(row.credit, c.credit) << what;
        if (row.credit) {
            // -0.0 == 0.0 holds, so a comparison can't see the negative zero that flipping the
            // sign of an expense of 0 would give; signbit can.
            EXPECT_FALSE(std::signbit(*row.credit)) << what;
        }
        EXPECT_EQ(row.amount, c.stored_amount) << what;
        EXPECT_EQ(row.balance, c.balance) << what;
        EXPECT_EQ(row.row_type, c.row_type) << what;
        EXPECT_FALSE(row.page.has_value()) << what;
    }
}

// The cases follow a good sync for 2026-04 and ask for 2026-06. Had the step gone on with the
// earlier items, two more months would show up in the snapshot; had it taken the file as empty,
// the rows would be gone.
TEST_F(ManualStore, FileThatCannotBeUsedLeavesTheStoreAsItWas) {
    write_items(kRentAndGold);
    ASSERT_TRUE(sync().errors.empty());
    const auto before = snapshot();
    ASSERT_FALSE(before.empty());
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> errors;
    } const cases[] = {
        {"problems", [&] { write_items("items:\n  - name: X\n    kind: ignore\n    category: ''\n"
                                       "    start: 2026-01\n    amount: 1\n"); },
         {"manual-items.yaml: items[1] (X).kind: asset, liability, income or expense",
          "manual-items.yaml: items[1] (X).category is required"}},
        {"not valid UTF-8", [&] { write_items("items: []\n# \xFF\xFE\n"); },
         {"manual-items.yaml: the file is not valid UTF-8 text"}},
        {"a folder in its place",
         [&] {
             // This case comes last because write_items couldn't open the file once a folder has
             // its name.
             fs::remove(plugins() / "manual-items.yaml");
             fs::create_directories(plugins() / "manual-items.yaml");
         },
         {"manual-items.yaml: the file could not be read: " + (plugins() / "manual-items.yaml").string() +
          " is not a regular file (a link, a folder or a device); it was not read"}},
    };
    for (const auto& c : cases) {
        c.make();
        EXPECT_EQ(sync("2026-06"), (ManualSyncResult{c.errors, 0, 0})) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        // A value with errors inside means that the step ran and refused the file; an empty
        // optional would mean that it didn't run.
        auto via_update = update_manual_items(plugins(), db_path_, "2026-06", classifier.callback());
        ASSERT_TRUE(via_update.has_value()) << c.what;
        EXPECT_EQ(via_update->errors, c.errors) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
}

// Gold and ' gold ' share the key manual:gold, so the statement and the uuids stay while the
// description and the amount follow the file. `Gold coins` has another key: it gets new uuids, and
// the old statement goes together with its staged rows.
TEST_F(ManualStore, RenamingGivesANewStatementChangingCaseKeepsIt) {
    write_items("items:\n  - name: Gold\n    kind: asset\n    category: M\n    start: 2026-03\n    amount: 1\n");
    ASSERT_TRUE(sync().errors.empty());
    auto connection = open();
    const auto uuids = column_of(connection, "SELECT uuid FROM transactions ORDER BY seq");

    write_items("items:\n  - name: ' gold '\n    kind: asset\n    category: M\n    start: 2026-03\n    amount: 2\n");
    ASSERT_TRUE(sync().errors.empty());
    EXPECT_EQ(column_of(connection, "SELECT file_hash FROM statements"), std::vector<std::string>{"manual:gold"});
    EXPECT_EQ(column_of(connection, "SELECT uuid FROM transactions ORDER BY seq"), uuids);
    EXPECT_EQ(column_of(connection, "SELECT description FROM transactions ORDER BY seq"),
              (std::vector<std::string>{"gold", "gold"}));

    write_items("items:\n  - name: Gold coins\n    kind: asset\n    category: M\n    start: 2026-03\n    amount: 2\n");
    ASSERT_TRUE(sync().errors.empty());
    EXPECT_EQ(column_of(connection, "SELECT file_hash FROM statements"),
              std::vector<std::string>{"manual:gold coins"});
    for (const auto& uuid : column_of(connection, "SELECT uuid FROM transactions"))
        EXPECT_EQ(std::find(uuids.begin(), uuids.end(), uuid), uuids.end());
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM networth WHERE id IN ('" + uuids[0] + "', '" + uuids[1] + "')"),
              "0");
}

TEST_F(ManualStore, ItemsNotStartedYetAreSkippedButNumbered) {
    write_items(
        "items:\n"
        "  - {name: A, kind: asset, category: C, start: 2026-01, amount: 1}\n"
        "  - {name: B, kind: asset, category: C, start: 2026-05, amount: 1}\n"
        "  - {name: C, kind: asset, category: C, start: 2026-04, amount: 1}\n");
    // A has the four months from 2026-01 and C has one, so two items and five rows. B writes
    // nothing but still holds number 2, which makes C's rule #3.
    EXPECT_EQ(sync(), (ManualSyncResult{{}, 2, 5}));
    auto connection = open();
    EXPECT_EQ(column_of(connection, "SELECT DISTINCT rule FROM transactions ORDER BY rule"),
              (std::vector<std::string>{"manual-items.yaml#1", "manual-items.yaml#3"}));
    // An item moved to a later start keeps what it had.
    write_items(
        "items:\n"
        "  - {name: A, kind: asset, category: C, start: 2026-09, amount: 1}\n");
    // A is still in the file, so it isn't taken for removed and keeps its four old rows. C is gone
    // from the file, and so is its statement.
    EXPECT_EQ(sync(), (ManualSyncResult{{}, 0, 0}));
    EXPECT_EQ(column_of(connection, "SELECT file_hash FROM statements"), std::vector<std::string>{"manual:a"});
    EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM transactions"), "4");
}

TEST_F(ManualStore, AFailureKeepsTheItemsWrittenBeforeIt) {
    write_items("items:\n  - {name: Old, kind: asset, category: C, start: 2026-01, amount: 1}\n");
    ASSERT_TRUE(sync().errors.empty());
    write_items(
        "items:\n"
        "  - {name: A, kind: asset, category: C, start: 2026-04, amount: 1}\n"
        "  - {name: B, kind: asset, category: C, start: 2026-04, amount: 1}\n"
        "  - {name: C, kind: asset, category: C, start: 2026-04, amount: 1}\n");
    // Forgets manual:old, which the sync above noted.
    classifier.keys.clear();
    classifier.fail_on = "manual:b";
    // The two counts part at the failure: rows already includes B's row, stored before its tagging
    // broke, but items counts only A.
    EXPECT_EQ(sync(), (ManualSyncResult{{"database: tagging broke"}, 1, 2}));
    EXPECT_EQ(classifier.keys, (std::vector<std::string>{"manual:a", "manual:b"}));
    auto connection = open();
    // B's rows are stored with the file's classification; C is not written;
    // nothing vanished is removed.
    EXPECT_EQ(column_of(connection, "SELECT file_hash FROM statements ORDER BY file_hash"),
              (std::vector<std::string>{"manual:a", "manual:b", "manual:old"}));
}

TEST_F(ManualStore, TheStepRunsOnlyWhenThereIsSomethingToDo) {
    // With no file and no manual statements stored, the empty optional tells this from a run that
    // changed nothing.
    EXPECT_FALSE(update_manual_items(plugins(), db_path_, "2026-04", classifier.callback()).has_value());

    write_items(kRentAndGold);
    EXPECT_EQ(update_manual_items(plugins(), db_path_, "2026-04", classifier.callback()),
              (ManualSyncResult{{}, 2, 5}));

    fs::remove(plugins() / "manual-items.yaml");
    // With the file gone the step still runs as long as manual statements are stored, because they
    // have to be removed. It counts 0 items, and the call after it finds nothing left to do.
    EXPECT_EQ(update_manual_items(plugins(), db_path_, "2026-04", classifier.callback()),
              (ManualSyncResult{{}, 0, 0}));
    {
        auto connection = open();
        EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM statements"), "0");
        EXPECT_EQ(single(connection, "SELECT COUNT(*) FROM networth"), "0");
    }
    EXPECT_FALSE(update_manual_items(plugins(), db_path_, "2026-04", classifier.callback()).has_value());

    // A database that cannot be opened: the step does not run.
    write_items(kRentAndGold);
    const fs::path not_a_database = root_ / "folder";
    fs::create_directories(not_a_database);
    EXPECT_FALSE(update_manual_items(plugins(), not_a_database, "2026-04", classifier.callback()).has_value());
}

// Rules that cannot be known must not be applied: storing the items again
// untagged drops their staged rows (the next export takes them out of
// Kavero), and a plugins folder that is not there to read hides the file, so
// every item looked removed. The step is refused, as apply_rules is.
TEST_F(ManualStore, UpdateDataRefusesTheStepWhenThePluginsFolderCannotBeListed) {
    write_items(kRentAndGold);
    Settings settings;
    settings.plugins_dir = plugins();
    settings.database_path = db_path_;
    // No accounts are given, so the one summary returned is that of the manual items. This run has
    // to succeed, or the refusals below would have no stored rows to protect.
    const auto first = update_data_blocking({}, settings, std::nullopt, std::nullopt, {});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].summary.errors.empty());
    const auto before = snapshot();
    ASSERT_FALSE(before.empty());

    // A failed ASSERT in here leaves only the lambda, so the test still goes on to put the folder
    // back.
    const auto refused = [&](const char* what) {
        const auto summaries = update_data_blocking({}, settings, std::nullopt, std::nullopt, {});
        ASSERT_EQ(summaries.size(), 1u) << what;
        EXPECT_EQ(summaries[0].account, kManualItemsAccount) << what;
        ASSERT_EQ(summaries[0].summary.errors.size(), 1u) << what;
        EXPECT_NE(summaries[0].summary.errors[0].find("could not be read"), std::string::npos) << what;
        EXPECT_EQ(summaries[0].summary.parsed, 0u) << what;
        EXPECT_EQ(snapshot(), before) << what;
    };
    // A file in the folder's place (permissions do not stop root).
    fs::rename(plugins(), root_ / "Plugins moved");
    std::ofstream(plugins()) << "x";
    refused("a file in place of the plugins folder");
    fs::remove(plugins());
    fs::rename(root_ / "Plugins moved", plugins());

    // Root passes over permission bits, so for root the folder below could still be listed.
    if (::geteuid() == 0) return;
    // Searchable but not listable: manual-items.yaml still reads.
    fs::permissions(plugins(), fs::perms::owner_exec);
    refused("a folder that cannot be listed");
    // Restored so that the folder can be listed and emptied again.
    fs::permissions(plugins(), fs::perms::owner_all);
}

// An empty item list makes the step remove the manual statements that are stored. The statement
// abc came from a PDF and not from an item, so it must not go with them.
TEST_F(ManualStore, OtherStatementsAreNeverTouched) {
    {
        auto connection = open();
        save(connection, "abc", root_ / "bank.pdf", {{}, {row(1, 2026, 3, 5, -20)}});
    }
    write_items("items: []\n");
    EXPECT_EQ(sync(), (ManualSyncResult{{}, 0, 0}));
    auto connection = open();
    EXPECT_EQ(column_of(connection, "SELECT file_hash FROM statements"), std::vector<std::string>{"abc"});
}

}  // namespace
}  // namespace kz
