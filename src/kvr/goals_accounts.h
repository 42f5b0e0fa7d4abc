// The two export steps on Kavero's goals and accounts tables: goals that the
// staged rows name and Kavero does not know are added, and each account the
// staged net-worth rows name gets the balance of its latest month.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/error.h"
#include "kvr/export_records.h"
#include "kvr/data_folder.h"
#include "kvr/staged_rows.h"
#include "kvr/table_set.h"

namespace kz {

// The goal columns and account columns this program writes.
extern const std::vector<std::string> kGoalsHeader;
extern const std::vector<std::string> kAccountsHeader;

// Account key (trimmed, lower-cased) to the balance of its latest month.
using AccountBalances = std::map<std::string, AccountBalance>;

// Counts one staged net-worth row into its account's balance.
void add_account_balance(AccountBalances& balances, const ExportRow& row);

// The change of a file as read in `snapshot`: the new bytes, to be written
// only while the file is still what was read.
TableChange table_change(const std::filesystem::path& path, std::string_view table, const TableSnapshot& snapshot,
                         std::string bytes);

// With `writes` (an export, not a preview) the new file, when there is one,
// joins them.
Result<GoalsExportResult> export_goals(const std::vector<std::string>& goal_names,
                                       const std::filesystem::path& goals_path, std::vector<TableChange>* writes);

Result<AccountsExportResult> export_account_balances(const AccountBalances& balances,
                                                     const std::filesystem::path& accounts_path,
                                                     std::vector<TableChange>* writes);

}  // namespace kz
