// What an export (or its preview) reports: per table the rows new, updated,
// unchanged and removed, the goals and account balances, and the backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/enums.h"
#include "records/record.h"

namespace kz {

// One row of a table's report. `change` is compared as plain text: changed_months in the history
// takes the month of each entry whose word is not exactly "unchanged", so another word or spelling
// there counts as a change.
struct ExportChange {
    std::string month_year;
    std::string type;
    std::string category;
    std::string description;
    double amount = 0;
    std::string change;  // "new", "updated", "unchanged" or "removed"
};

// The counters and `changes` reach the history by separate ways: export_record_of sums added,
// updated and removed, while the months come from `changes`, so both must tell the same story.
// With 2 added, 1 updated, 5 unchanged and 0 removed, the table adds 3 to the entry's count.
struct TableExportResult {
    std::optional<Table> table;
    std::string path;
    bool exists = false;
    std::uint64_t manual_kept = 0;
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t removed = 0;
    std::vector<ExportChange> changes;
    // Paired by index with `skipped_matches`, so an entry must be put into both lists together.
    std::vector<std::string> skipped_duplicates;
    // The row made in Kavero that stands for each skipped row, in the same
    // order: each such row stands for one staged row at most.
    std::vector<std::string> skipped_matches;
};

// export_goals fills this by position, so the order of the members matters. There is no list of
// updates, since a goal already in the file is left as it is.
struct GoalsExportResult {
    std::string path;
    bool exists = false;
    // Rows read from the file, counted before the new ones are appended: 4 rows and 2 new names
    // give 4 here and 2 entries in `added`.
    std::uint64_t kept = 0;
    std::vector<std::string> added;
};

// Used twice: as the running sum while staged rows are folded together, and then as a line of the
// report.
struct AccountBalance {
    std::string name;
    // Signed: amounts of "Liability" rows are subtracted.
    double balance = 0;
    // Compared as text to find the latest month, so the text order of months must be their order
    // in time.
    std::string month_year;
    // Set only for an updated account whose old balance could be read as a number.
    std::optional<double> previous;
};

// Also filled by position. A row read from the file counts either in `kept` or in `updated`: 7
// rows with 2 updated leave 5 kept, and `added` comes on top.
struct AccountsExportResult {
    std::string path;
    bool exists = false;
    std::uint64_t kept = 0;
    std::vector<AccountBalance> added;
    std::vector<AccountBalance> updated;
};

// Goals and accounts add to the change count of the history entry, but its months come from
// `files` alone.
struct KvrExportResult {
    std::string folder;
    std::string suffix;
    bool new_data_set = false;
    std::vector<std::string> other_suffixes;
    std::vector<TableExportResult> files;
    GoalsExportResult goals;
    AccountsExportResult accounts;
    std::optional<std::string> backup;
    // Set when Kavero's folder was written but the export history could not
    // be: the export happened all the same.
    std::optional<std::string> history_error;
};

// Ties each member to its outside name, which is spelled separately: renaming a member leaves that
// name alone, and a new member is not part of the record until it is listed here.
template <>
struct RecordTraits<ExportChange> {
    static constexpr std::string_view name = "ExportChange";
    static constexpr auto fields = std::make_tuple(
        field("monthYear", &ExportChange::month_year), field("type", &ExportChange::type),
        field("category", &ExportChange::category), field("description", &ExportChange::description),
        field("amount", &ExportChange::amount), field("change", &ExportChange::change));
};

template <>
struct RecordTraits<TableExportResult> {
    static constexpr std::string_view name = "TableExportResult";
    static constexpr auto fields = std::make_tuple(
        field("table", &TableExportResult::table), field("path", &TableExportResult::path),
        field("exists", &TableExportResult::exists), field("manualKept", &TableExportResult::manual_kept),
        field("added", &TableExportResult::added), field("updated", &TableExportResult::updated),
        field("unchanged", &TableExportResult::unchanged), field("removed", &TableExportResult::removed),
        field("changes", &TableExportResult::changes),
        field("skippedDuplicates", &TableExportResult::skipped_duplicates),
        field("skippedMatches", &TableExportResult::skipped_matches));
};

template <>
struct RecordTraits<GoalsExportResult> {
    static constexpr std::string_view name = "GoalsExportResult";
    static constexpr auto fields =
        std::make_tuple(field("path", &GoalsExportResult::path), field("exists", &GoalsExportResult::exists),
                        field("kept", &GoalsExportResult::kept), field("added", &GoalsExportResult::added));
};

template <>
struct RecordTraits<AccountBalance> {
    static constexpr std::string_view name = "AccountBalance";
    static constexpr auto fields =
        std::make_tuple(field("name", &AccountBalance::name), field("balance", &AccountBalance::balance),
                        field("monthYear", &AccountBalance::month_year), field("previous", &AccountBalance::previous));
};

template <>
struct RecordTraits<AccountsExportResult> {
    static constexpr std::string_view name = "AccountsExportResult";
    static constexpr auto fields = std::make_tuple(
        field("path", &AccountsExportResult::path), field("exists", &AccountsExportResult::exists),
        field("kept", &AccountsExportResult::kept), field("added", &AccountsExportResult::added),
        field("updated", &AccountsExportResult::updated));
};

// `files`, `goals` and `accounts` hold records with their own field lists above, so a member added
// to one of those types is listed there.
template <>
struct RecordTraits<KvrExportResult> {
    static constexpr std::string_view name = "KvrExportResult";
    static constexpr auto fields = std::make_tuple(
        field("folder", &KvrExportResult::folder), field("suffix", &KvrExportResult::suffix),
        field("newDataSet", &KvrExportResult::new_data_set), field("otherSuffixes", &KvrExportResult::other_suffixes),
        field("files", &KvrExportResult::files), field("goals", &KvrExportResult::goals),
        field("accounts", &KvrExportResult::accounts), field("backup", &KvrExportResult::backup),
        field("historyError", &KvrExportResult::history_error));
};

}  // namespace kz
