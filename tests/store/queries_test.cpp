#include "store/queries.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/row_identity.h"
#include "store_test_support.h"

namespace kz {
namespace {

using namespace testing_support;

class Queries : public StoreTest {};

// Statements of one file name from two folders and a third, `rows` rows each
// of a few dates stored out of order, every ninth a balance row.
void save_alike_statements(Connection& connection, std::uint64_t rows) {
    for (const auto& [identity, path] : {std::pair{"x", "/x/same.pdf"}, {"y", "/y/same.pdf"}, {"z", "/z/b.pdf"}}) {
        StatementContent content;
        for (std::uint64_t seq = 1; seq <= rows; ++seq) {
            const auto month = 1 + static_cast<unsigned>(seq * 7 % 3);
            content.rows.push_back(row(seq, 2024, month, 1 + static_cast<unsigned>(seq % 2), static_cast<double>(seq),
                                       seq % 9 == 0 ? RowType::Balance : RowType::Transaction));
        }
        save(connection, identity, path, content);
    }
}

TEST_F(Queries, LoadTransactionsInRuleOrder) {
    auto connection = open();
    save(connection, "b", "/s/b.pdf", {{}, {row(2, 2024, 3, 1, 2), row(1, 2024, 3, 1, 1)}});
    save(connection, "a", "/s/a.pdf", {{}, {row(1, 2024, 3, 1, 3), row(2, 2024, 3, 9, 4, RowType::Balance)}});
    ASSERT_TRUE(connection.execute_batch(
        "UPDATE transactions SET kind = 'expense', category = 'Food', amount = 7 "
        "WHERE amount = 3").has_value());
    ASSERT_TRUE(connection.execute_batch(
        "UPDATE transactions SET row_type = 'Balance', balance = 5 WHERE amount = 2").has_value());

    const auto all = load_transactions(connection, std::nullopt).value();
    std::vector<std::string> order;
    for (const auto& t : all) order.push_back(std::string(t.file_name) + ":" + std::to_string(t.amount));
    EXPECT_EQ(order, (std::vector<std::string>{"a.pdf:4.000000", "a.pdf:7.000000", "b.pdf:1.000000",
                                               "b.pdf:2.000000"}));
    EXPECT_EQ(all[0].row_type, RowType::Balance);
    EXPECT_EQ(all[1].kind, "expense");
    EXPECT_EQ(all[1].category, "Food");
    EXPECT_EQ(all[1].type, std::nullopt);
    EXPECT_EQ(all[1].uuid, transaction_uuid("a", 1));
    EXPECT_EQ(all[3].row_type, RowType::Transaction);  // "Balance" is not "balance"
    EXPECT_EQ(all[3].balance, 5.0);                    // stored as an integer

    EXPECT_EQ(load_transactions(connection, std::string("b")).value().size(), 2u);
    EXPECT_TRUE(load_transactions(connection, std::string("zz")).value().empty());
}

// Statements of one file name from two folders, rows of a few dates stored
// out of order: the rows come back in the engine's own order for these keys,
// rows alike in all of them newest stored first.
TEST_F(Queries, LoadTransactionsOrderMatchesTheEngine) {
    auto connection = open();
    save_alike_statements(connection, 40);
    const std::string engine_order =
        "SELECT t.id FROM transactions t JOIN statements s ON s.id = t.statement_id {} "
        "ORDER BY t.date DESC, s.file_name, t.seq, t.id DESC";
    const auto ids_of = [](const StoredRows& rows) {
        std::vector<std::string> ids;
        for (const auto& t : rows) ids.push_back(std::to_string(t.id));
        return ids;
    };
    EXPECT_EQ(ids_of(load_transactions(connection, std::nullopt).value()),
              column_of(connection, fmt::format(fmt::runtime(engine_order), "")));
    EXPECT_EQ(ids_of(load_transactions(connection, std::string("y")).value()),
              column_of(connection, fmt::format(fmt::runtime(engine_order), "WHERE s.file_hash = 'y'")));
}

// Every field of a row, to compare two reads of the same store.
std::string described(const StoredTransaction& t) {
    const auto optional = [](const auto& value) { return value ? fmt::format("{}", *value) : std::string("-"); };
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", t.id, t.uuid, t.date, t.description, t.amount,
                       t.file_name, t.plugin, optional(t.kind), optional(t.type), optional(t.category),
                       optional(t.subcategory), optional(t.rule), t.row_type == RowType::Balance ? "b" : "t",
                       optional(t.balance));
}

std::vector<std::string> described(const StoredRows& rows) {
    std::vector<std::string> out;
    for (const auto& t : rows) out.push_back(described(t));
    return out;
}

// A store read in ranges of row ids side by side gives exactly the rows of
// one read, in the same order: rows alike in date, file name and sequence
// sit in different ranges (two statements of one file name), a gap of
// deleted ids leaves some ranges empty, and there are more readers than
// rows in some ranges.
TEST_F(Queries, ReadInPartsGivesTheRowsOfOneRead) {
    auto connection = open();
    save_alike_statements(connection, 60);
    ASSERT_TRUE(connection.execute_batch(
        "UPDATE transactions SET kind = 'expense', type = 'essential', category = 'Food', rule = 'r.yaml#1' "
        "WHERE seq % 4 = 0; UPDATE transactions SET balance = 12.5 WHERE row_type = 'balance';"
        "DELETE FROM transactions WHERE id BETWEEN 70 AND 110").has_value());
    const auto whole = described(load_transactions(connection, std::nullopt).value());
    ASSERT_EQ(whole.size(), 139u);
    for (const unsigned readers : {2u, 3u, 4u, 7u, 200u}) {
        const auto parts = load_all_transactions_in_parts(connection, readers);
        ASSERT_TRUE(parts.has_value()) << readers << " readers";
        EXPECT_EQ(described(*parts), whole) << readers << " readers";
    }
}

// A row whose statement is gone (written with the foreign keys off) is no
// stored row of any statement: every way of reading leaves it out, and the
// other rows keep their statement's names.
TEST_F(Queries, RowsOfNoStatementAreLeftOut) {
    auto connection = open();
    save_alike_statements(connection, 20);
    ASSERT_TRUE(connection.execute_batch("PRAGMA foreign_keys = OFF; DELETE FROM statements WHERE file_hash = 'y'; "
                                         "PRAGMA foreign_keys = ON").has_value());
    const auto whole = load_transactions(connection, std::nullopt).value();
    ASSERT_EQ(whole.size(), 40u);
    for (const auto& t : whole) EXPECT_TRUE(t.file_name == "same.pdf" || t.file_name == "b.pdf") << t.file_name;
    EXPECT_EQ(described(load_all_transactions_in_parts(connection, 3).value()), described(whole));
    EXPECT_TRUE(load_transactions(connection, std::string("y")).value().empty());
    EXPECT_EQ(load_transactions(connection, std::string("z")).value().size(), 20u);
}

// Readers beside a connection inside a transaction would not see what it
// wrote: such a read is left to the connection itself.
TEST_F(Queries, NoReadInPartsInsideATransaction) {
    auto connection = open();
    save(connection, "a", "/s/a.pdf", {{}, {row(1, 2024, 3, 1, 3), row(2, 2024, 3, 2, 4)}});
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(connection.execute_batch("UPDATE transactions SET kind = 'ignore'").has_value());
    EXPECT_FALSE(load_all_transactions_in_parts(connection, 2).has_value());
    const auto rows = load_transactions(connection, std::nullopt).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, "ignore");
}

TEST_F(Queries, NullInARequiredColumnFailsTheQuery) {
    auto connection = open();
    save(connection, "a", "/s/a.pdf", {{}, {row(1, 2024, 3, 1, 3)}});
    ASSERT_TRUE(connection.execute_batch("UPDATE transactions SET uuid = NULL").has_value());
    auto loaded = load_transactions(connection, std::nullopt);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), "Invalid column type Null at index: 1, name: uuid");
}

TEST_F(Queries, ClassifiedMonthsAndUnclassifiedMonths) {
    auto connection = open();
    save(connection, "a", "/s/a.pdf",
         {{},
          {row(1, 2026, 3, 1, 1), row(2, 2026, 3, 2, 1), row(3, 2026, 3, 3, 1),
           row(4, 2026, 3, 4, 1, RowType::Balance), row(5, 2026, 4, 1, 1)}});
    ASSERT_TRUE(connection.execute_batch("UPDATE transactions SET kind = 'ignore' WHERE seq = 5").has_value());
    EXPECT_EQ(load_unclassified_months(connection).value(),
              (std::vector<std::string>{"2026-03", "2026-03", "2026-03"}));

    auto insert = connection.prepare("INSERT INTO income VALUES (?1, 'active', 'c', 'd', 10, '2026-03')");
    ASSERT_TRUE(insert && insert->bind(1, std::string_view(transaction_uuid("a", 1))) && insert->run());
    // An entry whose row is not among those read is passed over.
    insert = connection.prepare("INSERT INTO expenses VALUES (?1, 'essential', 'c', 'd', 10, '2026-02')");
    ASSERT_TRUE(insert && insert->bind(1, std::string_view(transaction_uuid("a", 5))) && insert->run());
    auto rows = load_transactions(connection, std::string("a")).value();
    ASSERT_EQ(rows.size(), 5u);
    rows.rows.erase(rows.rows.begin());  // the row of 2026-04, dated first
    ASSERT_TRUE(load_staged_months(connection, rows).has_value());
    std::map<std::string, std::optional<std::string>> months;
    for (const auto& r : rows) months[std::string(r.uuid)] = r.staged_month;
    EXPECT_EQ(months, (std::map<std::string, std::optional<std::string>>{{transaction_uuid("a", 1), "2026-03"},
                                                                       {transaction_uuid("a", 2), std::nullopt},
                                                                       {transaction_uuid("a", 3), std::nullopt},
                                                                       {transaction_uuid("a", 4), std::nullopt}}));
}

// A row staged as income and as expense takes the month of its expenses
// entry, read after the income ones; many staged rows all find theirs.
TEST_F(Queries, StagedMonthOfEveryRow) {
    auto connection = open();
    StatementContent content;
    for (std::uint64_t seq = 1; seq <= 300; ++seq) content.rows.push_back(row(seq, 2026, 3, 1, 1));
    save(connection, "a", "/s/a.pdf", content);
    auto insert = connection.prepare("INSERT INTO income VALUES (?1, 'active', 'c', 'd', 10, ?2)");
    ASSERT_TRUE(insert.has_value());
    for (std::uint64_t seq = 1; seq <= 300; seq += 2) {
        const std::string month = fmt::format("2026-{:02}", 1 + seq % 12);
        ASSERT_TRUE(insert->bind(1, std::string_view(transaction_uuid("a", seq))) &&
                    insert->bind(2, std::string_view(month)) && insert->run());
    }
    auto expense = connection.prepare("INSERT INTO expenses VALUES (?1, 'essential', 'c', 'd', 10, '2025-12')");
    ASSERT_TRUE(expense && expense->bind(1, std::string_view(transaction_uuid("a", 7))) && expense->run());

    auto rows = load_transactions(connection, std::nullopt).value();
    ASSERT_TRUE(load_staged_months(connection, rows).has_value());
    std::size_t staged = 0;
    for (const auto& r : rows) {
        const auto seq = static_cast<std::uint64_t>(std::stoul(std::string(r.description.substr(4))));
        if (seq == 7) {
            EXPECT_EQ(r.staged_month, "2025-12");
        } else if (seq % 2 == 1) {
            EXPECT_EQ(r.staged_month, fmt::format("2026-{:02}", 1 + seq % 12)) << seq;
        } else {
            EXPECT_EQ(r.staged_month, std::nullopt) << seq;
        }
        staged += r.staged_month.has_value();
    }
    EXPECT_EQ(staged, 150u);
}

TEST_F(Queries, CountByPlugin) {
    auto connection = open();
    save(connection, "a", "/s/a.pdf", {}, "manual-items.yaml");
    EXPECT_EQ(count_statements_by_plugin(connection, "manual-items.yaml").value(), 1);
    EXPECT_EQ(count_statements_by_plugin(connection, "x-parser.yaml").value(), 0);
}

}  // namespace
}  // namespace kz
