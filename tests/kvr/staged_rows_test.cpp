/*
 * Rows a user has staged or ignored are followed here from the SQLite store to the ExportRows and
 * JSON that are handed out. The tests save statements through the fixture, then edit the tables
 * with plain SQL and load them back. A staged row finds its source by carrying a transaction's
 * uuid as its id, which the fixture works out again from the statement's identity and the row's
 * seq. Functions given a connection answer rows, and those given a path answer JSON text. Row ids,
 * labels, bank names and table names are checked without a store.
 */
#include "kvr/staged_rows.h"

#include <gtest/gtest.h>

#include "kvr/kvr_commands.h"
#include "records/json_record.h"
#include "store/row_identity.h"
#include "store/store_test_support.h"

namespace kz {
namespace {

using testing_support::StoreTest;

// An id is 8,000,000,000,000,000 plus the low 44 bits of the digest's first eight bytes, read
// big-endian. The largest is therefore 8,017,592,186,044,415, below 2^53, so a reader that keeps
// numbers as doubles holds it exactly.
TEST(KvrRowId, MatchesTheRuleOverSha256) {
    EXPECT_EQ(kvr_row_id("abc"), 8'007'419'807'780'842);
    EXPECT_EQ(kvr_row_id(""), 8'004'684'081'011'732);
    // The same rule worked out by python's hashlib, for texts of several shapes.
    const std::vector<std::string> texts{"tx:1", "goal:car", "account:savings", "caf\xC3\xA9", " padded "};
    // The newline is needed because Python does not accept a for loop after a semicolon on the
    // import's line. The shell gets the script and the texts in single quotes, which keeps the
    // spaces of " padded " but means no text here may hold a single quote.
    std::string command = "/usr/bin/python3 -c 'import hashlib,sys\nfor t in sys.argv[1:]: "
                          "print(8000000000000000 + (int.from_bytes(hashlib.sha256(t.encode()).digest()[:8], "
                          "\"big\") & 0xFFFFFFFFFFF))'";
    for (const auto& t : texts) command += " '" + t + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Python prints one number for each argument in the order given, so the reads must follow the
    // order of texts.
    for (const auto& t : texts) {
        long long expected = 0;
        ASSERT_EQ(std::fscanf(pipe, "%lld", &expected), 1);
        EXPECT_EQ(kvr_row_id(t), expected) << t;
        EXPECT_GE(kvr_row_id(t), kProgramRowIdBase);
        EXPECT_LE(kvr_row_id(t), kProgramRowIdBase + kProgramRowIdMask);
    }
    ::pclose(pipe);
}

// Matching is by exact lower case: "ASSET" is not a stored type and comes back as it is, and so
// does a text that is already a label.
TEST(KvrRowTypeLabel, NamesTheSixStoredTypesAndPassesOthers) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"asset", "Asset"},         {"liability", "Liability"},         {"active", "Active Income"},
        {"passive", "Passive Income"}, {"essential", "Essential"},      {"non-essential", "Non Essential"},
        {"Asset", "Asset"},         {"ASSET", "ASSET"},                 {"", ""},
        {"other", "other"},
    };
    for (const auto& [stored, label] : cases) EXPECT_EQ(kvr_row_type_label(stored), label) << stored;
}

// Parts are split at " - " with its spaces, so "a-b-c" is one part and has no bank. Three parts
// are the least that will do, and with four the second is still taken. An empty last part counts,
// as in "a - b - ", and an empty middle one gives an empty bank, not an absent one.
TEST(KvrBankFromFileName, TakesTheMiddleOfThreeParts) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"Joint - First Bank - March.pdf", "First Bank"}, {"First Bank - March.pdf", std::nullopt},
        {"a - b - c - d.pdf", "b"},                       {"a - b - ", "b"},
        {"a -  - c", ""},                                 {"a-b-c", std::nullopt},
    };
    for (const auto& [name, bank] : cases) EXPECT_EQ(bank_from_file_name(name), bank) << name;
}

class KvrStagedRows : public StoreTest {
protected:
    // Stores a statement whose rows 1..n lie in March 2024; answers its id.
    std::int64_t statement(Connection& c, const std::string& identity, const std::string& file_name,
                           std::vector<std::pair<std::string, std::string>> fields, int rows) {
        // Row i gets seq i, day i of the month and the amount 10 * i, so rows must stay within 31.
        // The identity is put into the SQL text as it stands and must hold no quote.
        StatementContent content;
        content.fields = std::move(fields);
        for (int i = 1; i <= rows; ++i) content.rows.push_back(testing_support::row(i, 2024, 3, i, 10.0 * i));
        testing_support::save(c, identity, root_ / file_name, content);
        return std::stoll(testing_support::single(
            c, "SELECT id FROM statements WHERE file_hash = '" + identity + "'"));
    }
    static std::string uuid(const std::string& identity, int seq) { return transaction_uuid(identity, seq); }
    // A failed assertion here returns from run alone; the calling test goes on with the store as
    // it is.
    static void run(Connection& c, const std::string& sql) { ASSERT_TRUE(c.execute_batch(sql.c_str()).has_value()) << sql; }
};

// The calls by path come before open(), while there is no database file, and must not create one.
// With a month range the answer is an object of months and sources instead of a list, so its empty
// form differs too.
TEST_F(KvrStagedRows, AnEmptyStoreAndAMissingDatabaseGiveEmptyLists) {
    EXPECT_EQ(staged_rows_for_store(db_path_, Table::Networth).value(), "[]");
    EXPECT_EQ(ignored_rows_for_store(db_path_).value(), "[]");
    EXPECT_EQ(staged_rows_for_store(db_path_, Table::Income, {"2024-01", "2024-12", true}).value(),
              R"({"months":[],"sources":[],"rowsWithoutSource":false})");
    EXPECT_FALSE(std::filesystem::exists(db_path_));
    auto c = open();
    for (Table t : {Table::Networth, Table::Income, Table::Expense}) EXPECT_TRUE(load_staged_rows(c, t).value().empty());
    EXPECT_TRUE(load_ignored_rows(c).value().empty());
}

TEST_F(KvrStagedRows, AccountNumbersComeFromTheFirstFittingField) {
    auto c = open();
    // The blank "Card Number" is passed over for "card_no". In the next statement both names fit,
    // and the earlier field wins with A1. "account holder" names a person, not a number, and gives
    // no account.
    const auto blank_first = statement(c, "s1", "Joint - First Bank - March.pdf", {{"Card Number", "  "}, {"card_no", "1234"}}, 1);
    const auto exact_first = statement(c, "s2", "Solo.pdf", {{"Account", "A1"}, {"Account Number", "B2"}}, 1);
    const auto holder_only = statement(c, "s3", "Other - Bank - x.pdf", {{"account holder", "Me"}}, 1);
    const auto sources = load_row_sources(c).value();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources.at(uuid("s1", 1)).account, "1234");
    EXPECT_EQ(sources.at(uuid("s1", 1)).statement_id, blank_first);
    EXPECT_EQ(sources.at(uuid("s1", 1)).bank, "First Bank");
    EXPECT_EQ(sources.at(uuid("s2", 1)).account, "A1");
    EXPECT_EQ(sources.at(uuid("s2", 1)).statement_id, exact_first);
    EXPECT_EQ(sources.at(uuid("s2", 1)).bank, std::nullopt);
    EXPECT_EQ(sources.at(uuid("s3", 1)).account, std::nullopt);
    EXPECT_EQ(sources.at(uuid("s3", 1)).statement_id, holder_only);
}

TEST_F(KvrStagedRows, StagedRowsInQueryOrderWithLabelsAndSources) {
    auto c = open();
    statement(c, "s1", "Joint - First Bank - March.pdf", {}, 3);
    run(c, "UPDATE transactions SET rule = 'salary rule' WHERE seq = 1");
    // The rows go in out of their expected order, so the sorting is really tested. The id
    // "no-such-row" belongs to no transaction: the row must still be listed, without a source.
    run(c, "INSERT INTO networth (id, type, category, description, amount, monthYear, isEmergencyFund, goal, account)"
           " VALUES ('" + uuid("s1", 1) + "', 'asset', 'Bank', 'Savings', 100, '2024-03', 1, NULL, 'Main'),"
           " ('no-such-row', 'liability', 'Card', 'Visa', -20.5, '2024-04', 0, '', NULL),"
           " ('" + uuid("s1", 2) + "', 'asset', 'Bank', 'Current', 7.25, '2024-03', 0, 'Car', NULL)");
    // Income has no columns for the emergency flag, goal or account, so those checks below expect
    // false and absent values.
    run(c, "INSERT INTO income VALUES ('" + uuid("s1", 3) + "', 'active', 'Salary', 'Pay', 2500, '2024-03')");

    const auto rows = load_staged_rows(c, Table::Networth).value();
    ASSERT_EQ(rows.size(), 3u);
    // Newest month first, then by stored type, category and description.
    EXPECT_EQ(rows[0].source_id, "no-such-row");
    EXPECT_EQ(rows[0].type, "Liability");
    EXPECT_EQ(rows[0].goal, "");  // an empty goal is not an absent one
    EXPECT_FALSE(rows[0].source.has_value());
    EXPECT_EQ(rows[1].description, "Current");
    EXPECT_EQ(rows[2].description, "Savings");
    EXPECT_TRUE(rows[2].is_emergency_fund);
    EXPECT_EQ(rows[2].goal, std::nullopt);
    EXPECT_EQ(rows[2].account, "Main");
    EXPECT_EQ(rows[2].amount, 100.0);
    // The number is hashed from the stored text id, so it stays the same from one load to the
    // next.
    EXPECT_EQ(rows[2].id, kvr_row_id(uuid("s1", 1)));
    ASSERT_TRUE(rows[2].source.has_value());
    EXPECT_EQ(rows[2].source->rule, "salary rule");
    EXPECT_EQ(rows[2].source->text, "row 1");
    EXPECT_EQ(rows[2].source->month, "2024-03");
    EXPECT_EQ(rows[2].source->date, "2024-03-01");
    EXPECT_EQ(rows[2].source->file_name, "Joint - First Bank - March.pdf");

    const auto income = load_staged_rows(c, Table::Income).value();
    ASSERT_EQ(income.size(), 1u);
    EXPECT_EQ(income[0].type, "Active Income");
    EXPECT_EQ(income[0].amount, 2500.0);
    EXPECT_FALSE(income[0].is_emergency_fund);
    EXPECT_EQ(income[0].goal, std::nullopt);
    EXPECT_EQ(income[0].account, std::nullopt);
}

TEST_F(KvrStagedRows, AStatementsMonthIsThatOfItsLatestRowHoweverFarBack) {
    auto c = open();
    // Each case a statement of 2019 behind `newer` rows of one of 2024: a few
    // (found walking the newest rows) and more than such a walk goes.
    for (int newer : {5, 3000}) {
        SCOPED_TRACE(newer);
        const auto tag = std::to_string(newer);
        const auto old_id = statement(c, "old" + tag, "Old " + tag + ".pdf", {}, 2);
        const auto new_id = statement(c, "new" + tag, "New " + tag + ".pdf", {}, 1);
        // The two old rows fall on 2019-01-15 and 2019-02-15. The staged expense points at the
        // first, so the expected 2019-02 can come only from the statement's latest row, not from
        // the row's own date.
        run(c, fmt::format("UPDATE transactions SET date = '2019-0' || seq || '-15' WHERE statement_id = {}", old_id));
        // Counting starts at 2, since seq 1 was saved with the statement, and ends at newer + 1:
        // for 5 that is 2 to 6, five rows added. Their months cycle through January to March, so
        // the latest month remains 2024-03.
        run(c, fmt::format("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i <= {0})\n"
                           "INSERT INTO transactions (statement_id, seq, date, description, amount)\n"
                           "SELECT {1}, i, '2024-0' || (1 + i % 3) || '-01', 'more', 1 FROM n",
                           newer, new_id));
        run(c, "INSERT INTO expenses VALUES ('" + uuid("old" + tag, 1) + "', 'essential', 'Rent', 'Flat', 1, '2019-01'),"
               " ('" + uuid("new" + tag, 1) + "', 'essential', 'Rent', 'Flat', 1, '2024-03')");
        std::map<std::int64_t, std::string> months;
        const auto rows = load_staged_rows(c, Table::Expense).value();
        for (const ExportRow& row : rows) {
            ASSERT_TRUE(row.source.has_value()) << row.source_id;
            months[row.source->statement_id] = row.source->month;
        }
        EXPECT_EQ(months[old_id], "2019-02");
        EXPECT_EQ(months[new_id], "2024-03");
    }
}

TEST_F(KvrStagedRows, IgnoredRowsTakeTheirSignOrBalance) {
    auto c = open();
    statement(c, "s1", "a - b - c.pdf", {}, 4);
    // Row 4 is left as it was and must not be listed. An amount of 0 counts as money in. The
    // balance row takes its balance in place of its amount, so a NULL balance gives 0 and the 99
    // is not used.
    run(c, "UPDATE transactions SET kind = 'ignore' WHERE seq IN (1, 2, 3)");
    run(c, "UPDATE transactions SET amount = 0, category = 'Fees' WHERE seq = 1");
    run(c, "UPDATE transactions SET amount = -5 WHERE seq = 2");
    run(c, "UPDATE transactions SET row_type = 'balance', balance = NULL, amount = 99 WHERE seq = 3");
    const auto rows = load_ignored_rows(c).value();
    ASSERT_EQ(rows.size(), 3u);
    // Newest date first.
    EXPECT_EQ(rows[0].type, "Balance");
    EXPECT_EQ(rows[0].amount, 0.0);
    EXPECT_EQ(rows[1].type, "Money out");
    EXPECT_EQ(rows[1].amount, -5.0);
    EXPECT_EQ(rows[2].type, "Money in");
    EXPECT_EQ(rows[2].category, "Fees");
    EXPECT_EQ(rows[0].category, "");
    EXPECT_EQ(rows[2].month_year, "2024-03");
    EXPECT_EQ(rows[2].id, kvr_row_id(uuid("s1", 1)));
    ASSERT_TRUE(rows[2].source.has_value());
    EXPECT_EQ(rows[2].source->bank, "b");
}

TEST_F(KvrStagedRows, AValueOfTheWrongKindFailsTheWholeList) {
    auto c = open();
    run(c, "PRAGMA foreign_keys = OFF");
    // SQLite keeps a text that is no number as text, so the insert works and the fault shows on
    // reading. The list then fails as a whole, rather than leaving the row out.
    run(c, "INSERT INTO expenses VALUES ('x', 'essential', 'Rent', 'Flat', 'lots', '2024-03')");
    EXPECT_FALSE(load_staged_rows(c, Table::Expense).has_value());
    const auto answered = staged_rows_for_store(db_path_, Table::Expense);
    ASSERT_FALSE(answered.has_value());
    EXPECT_TRUE(answered.error().text().starts_with("database: ")) << answered.error().text();
}

// Absent values are written as null, not dropped, so a reader finds the same keys in each row. The
// amount needs 17 digits here to read back as the same double.
TEST(KvrExportRowJson, WritesEveryKeyInOrder) {
    ExportRow row;
    row.id = 8'000'000'000'000'001;
    row.source_id = "u";
    row.type = "Essential";
    row.category = "Rent";
    row.description = "Flat";
    row.amount = 0.1 + 0.2;
    row.month_year = "2024-03";
    EXPECT_EQ(json::to_json_text(row),
              R"({"id":8000000000000001,"sourceId":"u","type":"Essential","category":"Rent","description":"Flat",)"
              R"("amount":0.30000000000000004,"monthYear":"2024-03","isEmergencyFund":false,"goal":null,)"
              R"("account":null,"source":null})");
    // JSON has no NaN, so such an amount becomes null.
    row.amount = std::nan("");
    row.goal = "Car";
    row.source = ExportRowSource{7, "f.pdf", std::nullopt, "text", "Bank", "2024-03", "12", "2024-03-31"};
    EXPECT_EQ(json::to_json_text(row),
              R"({"id":8000000000000001,"sourceId":"u","type":"Essential","category":"Rent","description":"Flat",)"
              R"("amount":null,"monthYear":"2024-03","isEmergencyFund":false,"goal":"Car","account":null,)"
              R"("source":{"statementId":7,"fileName":"f.pdf","rule":null,"text":"text","bank":"Bank",)"
              R"("month":"2024-03","account":"12","date":"2024-03-31"}})");
}

// Names are compared exactly, so a capital or a plural is refused, and the error repeats the text
// that was given.
TEST(KvrTableArgument, AcceptsOnlyTheThreeLowerCaseNames) {
    EXPECT_EQ(json::from_json<Table>(nlohmann::json("expense")).value(), Table::Expense);
    for (const char* text : {"Networth", "expenses", ""}) {
        const auto read = json::from_json<Table>(nlohmann::json(text));
        ASSERT_FALSE(read.has_value()) << text;
        EXPECT_EQ(read.error(), fmt::format("unknown variant `{}`, expected one of `networth`, `income`, `expense`", text));
    }
}

}  // namespace
}  // namespace kz
