// Manual items in the statement store: each item is a statement of its own,
// keyed by its name, with one row per month, so tags, the staged tables and
// the export treat its months like the rows of any statement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manual/expansion.h"
#include "manual/manual_items.h"
#include "store/database.h"
#include "store/statement_storage.h"

namespace kz {

// The name under which the step reports itself among the accounts' results.
inline constexpr std::string_view kManualItemsAccount = "Manual items";

// Brings one stored statement's rows through the rule plugins (their tags,
// and the staged income, expense and net-worth rows). Manual rows keep the
// classification written onto them; the caller supplies the real one. An
// empty function leaves the rows stored but neither tagged nor staged.
using ClassifyStatement =
    std::function<DbResult<void>(Connection&, std::string_view statement_identity)>;

struct ManualSyncResult {
    std::vector<std::string> errors;
    std::uint64_t items = 0;  // items whose statement was saved and classified
    std::uint64_t rows = 0;

    bool operator==(const ManualSyncResult&) const = default;
};

// "manual:" and the trimmed, lower-cased name: names that differ only in case
// or surrounding spaces are the same item.
std::string manual_item_key(const Item& item);

// One month as a stored row: income and expenses as signed amounts (expenses
// negative), assets and liabilities as balances.
StatementRow manual_month_row(const ManualMonth& month, const Item& item, bool balance_item);

// "manual-items.yaml: {problem}".
std::string manual_problem_line(std::string_view problem);

// Stores every item that has months up to `month`, then removes the stored
// items that are no longer in the file. A file that exists but cannot be
// read, or has problems, changes nothing in the store. Stops at the first
// database error, keeping the items written before it. Never fails as a
// whole: every problem is in `errors`.
ManualSyncResult sync_manual_items(Connection& connection, const std::filesystem::path& plugins_dir,
                                   const ClassifyStatement& classify, std::string_view month);

// The manual-items step of updating the data: none when the database cannot
// be opened, or when there is no file and nothing of it is stored. A
// `refusal` (the rule plugins could not be known) is the step's one error and
// nothing in the store changes.
std::optional<ManualSyncResult> update_manual_items(const std::filesystem::path& plugins_dir,
                                                    const std::filesystem::path& database_path,
                                                    std::string_view month,
                                                    const ClassifyStatement& classify,
                                                    std::string_view refusal = {});

}  // namespace kz
