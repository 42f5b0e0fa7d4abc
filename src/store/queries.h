// The fixed shapes in which stored statements and rows are read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/large_buffers.h"
#include "app/text_arena.h"
#include "store/database.h"
#include "store/row_type.h"

namespace kz {

// One stored row with its statement's file name and plugin, as the rules see
// it. Its texts are views into the StoredRows that holds it.
struct StoredTransaction {
    std::int64_t id = 0;
    std::string_view uuid;
    std::string_view date;
    std::string_view description;
    double amount = 0;
    std::string_view file_name;
    std::string_view plugin;
    std::optional<std::string_view> kind;
    std::optional<std::string_view> type;
    std::optional<std::string_view> category;
    std::optional<std::string_view> subcategory;
    std::optional<std::string_view> rule;
    RowType row_type = RowType::Transaction;
    std::optional<double> balance;
    // The month of the row's staged income or expense entry, when
    // load_staged_months found one.
    std::optional<std::string_view> staged_month;
};

// Rows read back in bulk: the records in one array, every text in one arena,
// each repeated text (file names, categories, rule labels) once.
struct StoredRows {
    std::vector<StoredTransaction, LargeBufferAllocator<StoredTransaction>> rows;
    TextArena texts;

    // Appends a copy of `row` whose texts live in this set.
    const StoredTransaction& add(const StoredTransaction& row);

    std::size_t size() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    const StoredTransaction& operator[](std::size_t i) const { return rows[i]; }
    auto begin() const { return rows.begin(); }
    auto end() const { return rows.end(); }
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
DbResult<StoredRows> load_transactions(Connection& connection, const std::optional<std::string>& statement_identity);

// Every stored row, as load_transactions reads a large store: in `readers`
// ranges of row ids side by side, each on a connection of its own. None when
// it cannot be read so (inside a transaction, a reader not to be had, a
// commit landing meanwhile); load_transactions then reads in one go.
std::optional<StoredRows> load_all_transactions_in_parts(Connection& connection, unsigned readers);

// Sets each row's staged_month from the staged income and expense entries.
DbResult<void> load_staged_months(Connection& connection, StoredRows& rows);

// Statements that have rows, month descending, then file name.
DbResult<std::vector<StoredStatement>> list_stored_statements(Connection& connection);

DbResult<std::int64_t> count_statements_by_plugin(Connection& connection, std::string_view plugin);

// The month of each transaction row that no rule classified, repeats kept.
DbResult<std::vector<std::string>> load_unclassified_months(Connection& connection);

}  // namespace kz
