// The fixed shapes in which stored statements and rows are read back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "store/row_type.h"

namespace kz {

// One stored row with its statement's file name and plugin, as the rules see it.
struct StoredTransaction {
    std::int64_t id = 0;
    std::string uuid;
    std::string date;
    std::string description;
    double amount = 0;
    std::string file_name;
    std::string plugin;
    std::optional<std::string> kind;
    std::optional<std::string> type;
    std::optional<std::string> category;
    std::optional<std::string> subcategory;
    std::optional<std::string> rule;
    RowType row_type = RowType::Transaction;
    std::optional<double> balance;
};

// One stored statement; its month is that of its latest row.
struct StoredStatement {
    std::int64_t id = 0;
    std::string month;
    std::string file_name;
    std::string file_path;
    std::string plugin;
    std::int64_t rows = 0;

    bool operator==(const StoredStatement&) const = default;
};

// Every stored row (no identity), or the rows of one statement; newest date
// first, then by file name, then by sequence.
DbResult<std::vector<StoredTransaction>> load_transactions(
    Connection& connection, const std::optional<std::string>& statement_identity);

// Row identity of every staged income and expense row to its month.
DbResult<std::map<std::string, std::string>> load_classified_months(Connection& connection);

// Statements that have rows, month descending, then file name.
DbResult<std::vector<StoredStatement>> list_stored_statements(Connection& connection);

DbResult<std::int64_t> count_statements_by_plugin(Connection& connection, std::string_view plugin);

// The month of each transaction row that no rule classified, repeats kept.
DbResult<std::vector<std::string>> load_unclassified_months(Connection& connection);

}  // namespace kz
