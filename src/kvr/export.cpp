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
#include "kvr/written_rows.h"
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

// A staged table and its file as read, before they are merged.
struct TableInput {
    Table table;
    fs::path path;
    std::vector<ExportRow> staged;
    TableSnapshot snapshot;
    CsvRows rows;
};

Result<TableInput> read_table_input(Connection& connection, Table table, const fs::path& path) {
    auto staged = load_staged_rows(connection, table);
    if (!staged) return std::unexpected(database_error(staged.error()));
    auto snapshot = TRY(read_table_snapshot(path));
    CsvRows rows = snapshot.take_rows();
    return TableInput{table, path, std::move(*staged), std::move(snapshot), std::move(rows)};
}

// The program rows of the folder this store's export replaces or drops:
// those it stages now or wrote before. Program rows of another store that
// shares the folder are the other's, and stay as they are. A store that kept
// no record yet but finds rows it stages in the folder wrote there with an
// older version, which took every program row for its own: it still does,
// this once, so none of its own is left behind.
struct OwnRows {
    RowIds ids;
    bool all = false;
    bool owns(std::int64_t id) const { return all || ids.contains(id); }
};

OwnRows own_rows(const std::vector<TableInput>& inputs, std::optional<RowIds> written) {
    OwnRows own;
    if (written) own.ids = std::move(*written);
    for (const TableInput& input : inputs) {
        for (const ExportRow& row : input.staged) own.ids.insert(row.id);
    }
    if (written) return own;
    for (const TableInput& input : inputs) {
        for (const CsvRow& row : input.rows) {
            const auto id = row.empty() ? std::nullopt : program_row_id(row[0]);
            if (id && own.ids.contains(*id)) own.all = true;
        }
    }
    return own;
}

// The ids of the program rows an export writes and of those it drops.
struct WrittenIds {
    std::vector<std::int64_t> written;
    std::vector<std::int64_t> removed;
};

// One staged table merged with its file; with `writes` the new file joins them.
Result<TableExportResult> merge_table(TableInput& input, const OwnRows& own, std::vector<TableChange>* writes,
                                      Gathered& gathered, WrittenIds& ids) {
    const Table table = input.table;
    const std::vector<ExportRow>& staged = input.staged;
    for (const ExportRow& row : staged) {
        if (row.goal) gathered.goal_names.push_back(*row.goal);
        if (table == Table::Networth) add_account_balance(gathered.balances, row);
    }

    CsvRows kavero_rows;
    CsvRows others_rows;
    std::unordered_map<std::string, CsvRow> program_rows;
    std::vector<std::string> program_order;  // removed rows are reported in file order
    for (CsvRow& row : input.rows) {
        const auto id = row.empty() ? std::nullopt : program_row_id(row[0]);
        if (id && own.owns(*id)) {
            auto key = std::string(trim_white_space(row[0]));
            if (program_rows.insert_or_assign(key, std::move(row)).second) program_order.push_back(std::move(key));
        } else if (id) {
            others_rows.push_back(std::move(row));
        } else {
            kavero_rows.push_back(std::move(row));
        }
    }
    auto manual_rows = manual_row_keys(kavero_rows);

    TableExportResult result;
    result.table = table;
    result.path = path_text(input.path);
    result.exists = input.snapshot.exists;
    result.manual_kept = kavero_rows.size();
    std::unordered_set<std::string> seen;
    CsvRows output;
    output.reserve(staged.size());
    for (const ExportRow& row : staged) {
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
        ids.written.push_back(row.id);
        output.push_back(std::move(out));
    }
    for (const std::string& id : program_order) {
        if (seen.contains(id)) continue;
        ++result.removed;
        result.changes.push_back(removed_change(program_rows.at(id)));
        ids.removed.push_back(*program_row_id(id));
    }
    if (writes) {
        CsvRows records = std::move(kavero_rows);
        records.insert(records.end(), std::make_move_iterator(others_rows.begin()),
                       std::make_move_iterator(others_rows.end()));
        records.insert(records.end(), std::make_move_iterator(output.begin()), std::make_move_iterator(output.end()));
        const auto header = table == Table::Networth ? kNetworthHeader : kFlowHeader;
        writes->push_back(table_change(input.path, word_of(table), input.snapshot, write_kvr_csv(header, records)));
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

std::optional<std::int64_t> program_row_id(std::string_view text) {
    text = trim_white_space(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    if (done.ec != std::errc() || done.ptr != text.data() + text.size()) return std::nullopt;
    if (value < kProgramRowIdBase || value > kProgramRowIdBase + kProgramRowIdMask) return std::nullopt;
    return value;
}

bool is_program_row_id(std::string_view text) { return program_row_id(text).has_value(); }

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
    std::vector<TableInput> inputs;
    for (const Table table : kStagedTables) {
        inputs.push_back(TRY(read_table_input(connection, table, kvr_table_path(folder, word_of(table), result.suffix))));
    }
    auto written = load_written_rows(connection);
    if (!written) return std::unexpected(database_error(written.error()));
    const OwnRows own = own_rows(inputs, std::move(*written));
    Gathered gathered;
    WrittenIds ids;
    std::vector<TableChange> changes;
    std::vector<TableChange>* writes = write ? &changes : nullptr;
    for (TableInput& input : inputs) result.files.push_back(TRY(merge_table(input, own, writes, gathered, ids)));
    result.goals = TRY(export_goals(gathered.goal_names, kvr_table_path(folder, "goals", result.suffix), writes));
    result.accounts =
        TRY(export_account_balances(gathered.balances, kvr_table_path(folder, "accounts", result.suffix), writes));
    if (write) {
        if (auto added = add_written_rows(connection, ids.written); !added) {
            return std::unexpected(database_error(added.error()));
        }
        TRY(replace_tables(folder, changes, [](std::string_view table) {
            return AppError::invalid(
                "Kavero's {} file changed while the export ran (in KVR or by a sync). Nothing was exported: run the "
                "export again.",
                table);
        }));
        // A record that still names rows the folder no longer holds only
        // claims rows that are gone: a failure here costs nothing.
        (void)forget_written_rows(connection, ids.removed);
    }
    return result;
}

}  // namespace kz
