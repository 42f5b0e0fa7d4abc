#include "kvr/export.h"

#include <array>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "app/unicode_text.h"
#include "kvr/amounts.h"
#include "kvr/backups.h"
#include "kvr/data_folder.h"
#include "kvr/goals_accounts.h"
#include "kvr/staged_rows.h"
#include "kvr/table_set.h"
#include "records/enums.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr std::array<Table, 3> kStagedTables{Table::Networth, Table::Income, Table::Expense};

const CsvRow kNetworthHeader{"id", "type", "category", "description", "amount", "monthYear", "isEmergencyFund", "goal"};
const CsvRow kFlowHeader{"id", "type", "category", "description", "amount", "monthYear"};

// What the table merges gather for the goals and accounts steps.
struct Gathered {
    std::vector<std::string> goal_names;
    AccountBalances balances;
};

std::string field_or_empty(const CsvRow& row, std::size_t index) { return index < row.size() ? row[index] : ""; }

bool amounts_equal(std::string_view a, std::string_view b) {
    const auto x = read_decimal(a);
    const auto y = read_decimal(b);
    return x && y && cents_of(*x) == cents_of(*y);
}

bool rows_equal(const CsvRow& existing, const CsvRow& output) {
    if (existing.size() != output.size()) return false;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i == 4) {
            if (!amounts_equal(existing[i], output[i])) return false;
        } else if (trim_white_space(existing[i]) != trim_white_space(output[i])) {
            return false;
        }
    }
    return true;
}

CsvRow output_row(const ExportRow& staged, Table table, const CsvRow* existing) {
    CsvRow row{std::to_string(staged.id), staged.type, staged.category, staged.description,
               amount_text(staged.amount), staged.month_year};
    if (table != Table::Networth) return row;
    row.push_back(staged.is_emergency_fund ? "1" : "0");
    if (staged.goal && !trim_white_space(*staged.goal).empty()) {
        row.push_back(*staged.goal);
    } else if (existing && existing->size() >= 8) {
        // A goal set in Kavero on a program row survives while the program gives it none.
        row.push_back((*existing)[7]);
    } else {
        row.push_back("");
    }
    return row;
}

// A row made in Kavero as the preview names it: month, type, category,
// description and amount as Kavero holds them.
std::string manual_entry_text(const CsvRow& row) {
    const auto amount = read_decimal(field_or_empty(row, 4));
    return fmt::format("{} · {} · {} · {} · {}", trim_white_space(field_or_empty(row, 5)),
                       trim_white_space(field_or_empty(row, 1)), trim_white_space(field_or_empty(row, 2)),
                       trim_white_space(field_or_empty(row, 3)),
                       amount ? amount_text(*amount) : std::string(trim_white_space(field_or_empty(row, 4))));
}

ExportChange removed_change(const CsvRow& row) {
    double amount = 0;
    if (row.size() >= 5) amount = read_decimal(row[4]).value_or(0.0);
    return {field_or_empty(row, 5), field_or_empty(row, 1), field_or_empty(row, 2), field_or_empty(row, 3), amount,
            "removed"};
}

// One staged table merged with its file; with `writes` the new file joins them.
Result<TableExportResult> merge_table(Connection& connection, Table table, const fs::path& path,
                                      std::vector<TableChange>* writes, Gathered& gathered) {
    auto staged = load_staged_rows(connection, table);
    if (!staged) return std::unexpected(database_error(staged.error()));
    for (const ExportRow& row : *staged) {
        if (row.goal) gathered.goal_names.push_back(*row.goal);
        if (table == Table::Networth) add_account_balance(gathered.balances, row);
    }

    auto snapshot = TRY(read_table_snapshot(path));
    CsvRows kavero_rows;
    std::unordered_map<std::string, CsvRow> program_rows;
    std::vector<std::string> program_order;  // removed rows are reported in file order
    for (CsvRow& row : snapshot.take_rows()) {
        if (!row.empty() && is_program_row_id(row[0])) {
            auto key = std::string(trim_white_space(row[0]));
            if (program_rows.insert_or_assign(key, std::move(row)).second) program_order.push_back(std::move(key));
        } else {
            kavero_rows.push_back(std::move(row));
        }
    }
    auto manual_rows = manual_row_keys(kavero_rows);

    TableExportResult result;
    result.table = table;
    result.path = path_text(path);
    result.exists = snapshot.exists;
    result.manual_kept = kavero_rows.size();
    std::unordered_set<std::string> seen;
    CsvRows output;
    output.reserve(staged->size());
    for (const ExportRow& row : *staged) {
        if (const auto match = manual_rows.find(duplicate_key(row.month_year, row.type, row.category, row.amount));
            match != manual_rows.end() && !match->second.empty()) {
            result.skipped_duplicates.push_back(fmt::format("{} · {} · {} · {} · {}", row.month_year, row.type,
                                                            row.category, row.description, amount_text(row.amount)));
            result.skipped_matches.push_back(manual_entry_text(kavero_rows[match->second.front()]));
            match->second.pop_front();
            continue;
        }
        const std::string id = std::to_string(row.id);
        const auto existing = program_rows.find(id);
        const CsvRow* old = existing == program_rows.end() ? nullptr : &existing->second;
        CsvRow out = output_row(row, table, old);
        std::string label;
        if (!old) {
            label = "new";
            ++result.added;
        } else if (rows_equal(*old, out)) {
            label = "unchanged";
            ++result.unchanged;
        } else {
            label = "updated";
            ++result.updated;
        }
        result.changes.push_back({row.month_year, row.type, row.category, row.description, row.amount, label});
        seen.insert(id);
        output.push_back(std::move(out));
    }
    for (const std::string& id : program_order) {
        if (seen.contains(id)) continue;
        ++result.removed;
        result.changes.push_back(removed_change(program_rows.at(id)));
    }
    if (writes) {
        CsvRows records = std::move(kavero_rows);
        records.insert(records.end(), std::make_move_iterator(output.begin()), std::make_move_iterator(output.end()));
        const auto header = table == Table::Networth ? kNetworthHeader : kFlowHeader;
        writes->push_back(table_change(path, word_of(table), snapshot, write_kvr_csv(header, records)));
    }
    return result;
}

// The table files, then goals and accounts, that exist and are about to be replaced.
std::vector<fs::path> backup_candidates(const fs::path& folder, std::string_view suffix) {
    std::vector<fs::path> files;
    for (const std::string_view table : {"networth", "income", "expense", "goals", "accounts"}) {
        const fs::path path = kvr_table_path(folder, table, suffix);
        std::error_code ec;
        if (fs::exists(path, ec)) files.push_back(path);
    }
    return files;
}

}  // namespace

std::string duplicate_key(std::string_view month_year, std::string_view type, std::string_view category,
                          double amount) {
    return fmt::format("{}|{}|{}|{}", trim_white_space(month_year), unicode_lower(trim_white_space(type)),
                       unicode_lower(trim_white_space(category)), cents_of(amount));
}

bool is_program_row_id(std::string_view text) {
    text = trim_white_space(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+') return false;
    std::int64_t value = 0;
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    if (done.ec != std::errc() || done.ptr != text.data() + text.size()) return false;
    return value >= kProgramRowIdBase && value <= kProgramRowIdBase + kProgramRowIdMask;
}

ManualRowsByKey manual_row_keys(const CsvRows& rows) {
    ManualRowsByKey keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CsvRow& row = rows[i];
        if (row.size() < 6) continue;
        const double amount = read_decimal(row[4]).value_or(std::numeric_limits<double>::quiet_NaN());
        keys[duplicate_key(row[5], row[1], row[2], amount)].push_back(i);
    }
    return keys;
}

Result<KvrExportResult> run_kvr_export(Connection& connection, const fs::path& folder, bool write,
                                       std::string_view local_time) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return std::unexpected(AppError::invalid("KVR data folder not found: {}", path_text(folder)));
    }
    KvrExportResult result;
    result.folder = path_text(folder);
    const auto suffixes = list_data_set_suffixes(folder);
    if (suffixes.empty()) {
        result.suffix = fmt::format("_{}", local_time);
        result.new_data_set = true;
    } else {
        result.suffix = suffixes.front();
        result.other_suffixes.assign(suffixes.begin() + 1, suffixes.end());
    }
    if (write) {
        const auto backup = TRY(make_kvr_backup(folder, local_time, backup_candidates(folder, result.suffix)));
        if (backup) result.backup = path_text(*backup);
    }
    // Every table is merged first and then all are replaced as one set, so an
    // export that fails or is cut off leaves no table of it half done.
    Gathered gathered;
    std::vector<TableChange> changes;
    std::vector<TableChange>* writes = write ? &changes : nullptr;
    for (const Table table : kStagedTables) {
        const fs::path path = kvr_table_path(folder, word_of(table), result.suffix);
        result.files.push_back(TRY(merge_table(connection, table, path, writes, gathered)));
    }
    result.goals = TRY(export_goals(gathered.goal_names, kvr_table_path(folder, "goals", result.suffix), writes));
    result.accounts =
        TRY(export_account_balances(gathered.balances, kvr_table_path(folder, "accounts", result.suffix), writes));
    if (write) {
        TRY(replace_tables(folder, changes, [](std::string_view table) {
            return AppError::invalid(
                "Kavero's {} file changed while the export ran (in KVR or by a sync). Nothing was exported: run the "
                "export again.",
                table);
        }));
    }
    return result;
}

}  // namespace kz
