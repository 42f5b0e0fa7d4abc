// What the statement-store tests share: a fresh folder per test, a quick way
// to read any query back as texts, and small statements to store.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "store/statement_storage.h"

namespace kz::testing_support {

namespace fs = std::filesystem;

// Google Test calls SetUp before and TearDown after each test body, so both paths are set by the
// time a test calls open().
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, suite and test name together keep test processes running side by side out of
        // each other's folder.
        root_ = fs::temp_directory_path() / ("kz-store-" + std::to_string(::getpid()) + "-" +
                                             info->test_suite_name() + "-" + info->name());
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Only root_ exists at this point; the Statements folder is not created here.
        db_path_ = root_ / "Statements" / "transactions.sqlite";
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing and failing a test that has
        // already finished.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    Connection open() {
        auto connection = open_database(db_path_);
        EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error().text());
        return std::move(*connection);
    }

    fs::path root_;
    fs::path db_path_;
};

// Every row of a query, each value as text ("NULL" for NULL).
inline std::vector<std::vector<std::string>> rows_of(Connection& connection, const std::string& sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql << ": " << (statement ? "" : statement.error().text());
    std::vector<std::vector<std::string>> rows;
    // An ASSERT_ macro cannot be used in a function that returns a value, so a failed prepare is
    // recorded above and yields no rows.
    if (!statement) return rows;
    while (true) {
        auto more = statement->step();
        EXPECT_TRUE(more.has_value());
        // A failed step has been recorded as a test failure; the rows read before it are still
        // returned.
        if (!more || !*more) break;
        std::vector<std::string> row;
        for (int i = 0; i < statement->column_count(); ++i) {
            // Readers are tried in turn, each taking over when the one before reports an error. A
            // NULL ends here as "NULL", so it never reaches the number readers.
            if (auto text = statement->optional_text(i)) {
                row.push_back(text->value_or("NULL"));
            } else if (auto integer = statement->integer(i)) {
                row.push_back(std::to_string(*integer));
            } else if (auto number = statement->number(i)) {
                // A default stream keeps six significant digits, so 1234567.5 reads back as
                // "1.23457e+06".
                std::ostringstream out;
                out << *number;
                row.push_back(out.str());
            } else {
                row.push_back("<blob>");
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<std::string> column_of(Connection& connection, const std::string& sql) {
    std::vector<std::string> values;
    for (auto& row : rows_of(connection, sql)) values.push_back(row.empty() ? "" : row[0]);
    return values;
}

inline std::string single(Connection& connection, const std::string& sql) {
    auto values = column_of(connection, sql);
    return values.empty() ? "<none>" : values[0];
}

inline StatementRow row(std::uint64_t seq, int year, unsigned month, unsigned day, double amount,
                        RowType type = RowType::Transaction) {
    StatementRow r;
    r.seq = seq;
    r.row_type = type;
    r.date = std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{day}};
    r.description = "row " + std::to_string(seq);
    r.amount = amount;
    // The sign picks the side: -7 gives debit 7 and no credit, while 0 counts as a credit of 0.
    if (amount < 0) r.debit = -amount; else r.credit = amount;
    return r;
}

// A statement-file password reader that knows no password.
inline Result<std::optional<std::string>> no_statement_password(std::string_view, std::string_view) {
    return std::nullopt;
}

// ASSERT_ leaves only this function, so after a failed save the calling test still runs on.
inline void save(Connection& connection, const std::string& identity, const fs::path& path,
                 const StatementContent& content, const std::string& plugin = "bank-parser.yaml") {
    auto saved = save_statement(connection, identity, path, plugin, content);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
}

}  // namespace kz::testing_support
