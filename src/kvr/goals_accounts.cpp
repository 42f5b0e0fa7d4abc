/*
 * Merges staged goals and account balances into Kavero's two CSV tables. Staged rows are first
 * folded into a map of balances keyed by trimmed, lower-cased account name; the map must be
 * complete before it is exported. Each export reads its table as a snapshot, matches names by that
 * same key and reports what is new or different. Nothing is written to disk here: with a `writes`
 * list the new content is queued there, and with a null pointer only the report is made.
 */
#include "kvr/goals_accounts.h"

#include <algorithm>
#include <array>
#include <set>

#include "app/unicode_text.h"
#include "kvr/amounts.h"
#include "kvr/data_folder.h"
#include "store/database.h"

namespace kz {

namespace fs = std::filesystem;

// The order must match the cells export_goals puts into a new row.
const std::vector<std::string> kGoalsHeader{"id", "name", "target", "current", "deadline", "description",
                                            "colorValue"};
// The third column is the balance that export_account_balances compares and overwrites by index.
const std::vector<std::string> kAccountsHeader{"id",           "name",     "balance", "note",   "startDate",
                                               "stopDate",     "interestRate", "comments", "nominee"};

namespace {

constexpr std::array<std::uint32_t, 12> kGoalPalette{0xff039be5, 0xff26a69a, 0xff7e57c2, 0xffffa726,
                                                     0xff26c6da, 0xff66bb6a, 0xffec407a, 0xff8d6e63,
                                                     0xff78909c, 0xff42a5f5, 0xffab47bc, 0xffef5350};

std::string key_of(std::string_view text) { return unicode_lower(trim_white_space(text)); }

}  // namespace

// A missing file gives no hash at all, which keeps it apart from a file that exists but is empty.
TableChange table_change(const fs::path& path, std::string_view table, const TableSnapshot& snapshot,
                         std::string bytes) {
    std::optional<std::string> hash;
    if (snapshot.exists) hash = snapshot.hash;
    return {path, std::string(table), std::move(bytes), std::move(hash)};
}

// Keeps the sum of the latest month only, whatever order the rows come in. Asset rows of 100 in
// 2024-01 and 250 in 2024-02, then a Liability of 40 in 2024-02, give 250 - 40 = 210; a further
// 2024-01 row is ignored.
void add_account_balance(AccountBalances& balances, const ExportRow& row) {
    if (!row.account) return;
    const auto trimmed = trim_white_space(*row.account);
    if (trimmed.empty()) return;
    const double signed_amount = row.type == "Liability" ? -row.amount : row.amount;
    auto [entry, added] = balances.try_emplace(unicode_lower(trimmed));
    // A new entry takes the row's month with a balance of 0, so the equal-month branch below adds
    // its first amount exactly once.
    if (added) {
        entry->second.name = std::string(trimmed);
        entry->second.month_year = row.month_year;
    }
    AccountBalance& balance = entry->second;
    if (row.month_year > balance.month_year) {
        balance.month_year = row.month_year;
        balance.balance = signed_amount;
    } else if (row.month_year == balance.month_year) {
        balance.balance += signed_amount;
    }
}

Result<GoalsExportResult> export_goals(const std::vector<std::string>& goal_names, const fs::path& goals_path,
                                       std::vector<TableChange>* writes) {
    std::vector<std::string> names = goal_names;
    // Stable, so of names that differ only in case or outer blanks the one given first is the
    // spelling that is added.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return key_of(a) < key_of(b); });
    auto snapshot = TRY(read_table_snapshot(goals_path));
    CsvRows rows = snapshot.take_rows();
    std::set<std::string> known;
    for (const CsvRow& row : rows) {
        // Rows too short to hold a name are not matched, but they stay in the file and count as
        // kept.
        if (row.size() >= 2) known.insert(key_of(row[1]));
    }
    GoalsExportResult result{path_text(goals_path), snapshot.exists, rows.size(), {}};
    for (const std::string& name : names) {
        const auto trimmed = trim_white_space(name);
        // The set holds the file's names and those added so far, so the insert also drops repeats
        // within `goal_names`.
        if (trimmed.empty() || !known.insert(unicode_lower(trimmed)).second) continue;
        result.added.emplace_back(trimmed);
    }
    if (!writes || result.added.empty()) return result;
    for (std::size_t i = 0; i < result.added.size(); ++i) {
        const std::string& name = result.added[i];
        // Goes on in the palette from the number of rows already there: with 11 kept, two new
        // goals get entries 11 and 0.
        const auto colour = kGoalPalette[(result.kept + i) % kGoalPalette.size()];
        rows.push_back({std::to_string(kvr_row_id("goal:" + unicode_lower(name))), name, "0", "0", "", "",
                        std::to_string(colour)});
    }
    writes->push_back(table_change(goals_path, "goals", snapshot, write_kvr_csv(kGoalsHeader, rows)));
    return result;
}

Result<AccountsExportResult> export_account_balances(const AccountBalances& balances, const fs::path& accounts_path,
                                                     std::vector<TableChange>* writes) {
    auto snapshot = TRY(read_table_snapshot(accounts_path));
    CsvRows rows = snapshot.take_rows();
    AccountsExportResult result{path_text(accounts_path), snapshot.exists, 0, {}, {}};
    for (const auto& [key, balance] : balances) {
        // Only the first row with the name is updated; later rows of the same name stay as read.
        const auto row = std::find_if(rows.begin(), rows.end(), [&key](const CsvRow& r) {
            return r.size() >= 2 && key_of(r[1]) == key;
        });
        if (row == rows.end()) {
            result.added.push_back(balance);
            continue;
        }
        AccountBalance changed = balance;
        if (row->size() >= 3) {
            if (const auto previous = read_decimal((*row)[2])) {
                // Compared in cents, so a cell of "12.5" against 12.50 is no change and keeps its
                // text.
                if (cents_of(*previous) == cents_of(balance.balance)) continue;
                changed.previous = *previous;
            }
        } else {
            // The row has just two cells here, so the balance cell must be made before it is set.
            row->resize(3);
        }
        (*row)[2] = amount_text(balance.balance);
        result.updated.push_back(std::move(changed));
    }
    // Taken before new accounts are appended, or they would count as kept.
    result.kept = rows.size() - result.updated.size();
    if (!writes || (result.added.empty() && result.updated.empty())) return result;
    for (const AccountBalance& added : result.added) {
        rows.push_back({std::to_string(kvr_row_id("account:" + unicode_lower(added.name))), added.name,
                        amount_text(added.balance), "", "", "", "", "", ""});
    }
    writes->push_back(table_change(accounts_path, "accounts", snapshot, write_kvr_csv(kAccountsHeader, rows)));
    return result;
}

}  // namespace kz
