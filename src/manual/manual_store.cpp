/*
 * Brings the stored rows of manual items in line with the file. Each item becomes one statement
 * under a key made from its name, with one row per month. update_manual_items opens the database
 * and decides whether there is anything to do; sync_manual_items then parses the file, stores the
 * items one after another and finally deletes statements whose key is gone. Removal comes last and
 * only after every item was stored, so a failure on the way skips it. A missing file counts as an
 * empty list and thus clears all stored manual items.
 */
#include "manual/manual_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/unicode_text.h"
#include "manual/manual_file.h"
#include "store/queries.h"
#include "store/removal.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string(trim_white_space(*text));
}

// A subcategory of white space alone is stored like one that was left out.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    auto value = trimmed(text);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Assets and liabilities are stored as balances, the other kinds as transactions.
bool is_balance_item(const Item& item) { return item.kind == Kind::Asset || item.kind == Kind::Liability; }

// The classification comes from the file, not from the rules: the rows carry
// it so that classifying them afterwards only adds the rule plugins' tags.
DbResult<void> write_item_classification(Connection& connection, std::string_view key, const Item& item,
                                         std::size_t position) {
    // The rows are found through their statement's key, so save_statement must have run for that
    // key before; otherwise the update matches nothing.
    auto update = TRY(connection.prepare(
        "UPDATE transactions SET kind = ?2, type = ?3, category = ?4, subcategory = ?5, rule = ?6 "
        "WHERE statement_id = (SELECT id FROM statements WHERE file_hash = ?1)"));
    TRY(update.bind(1, key));
    TRY(update.bind(2, word_of(item.kind)));
    TRY(update.bind(3, trimmed(item.type)));
    TRY(update.bind(4, trim_white_space(item.category)));
    TRY(update.bind(5, trimmed_or_none(item.subcategory)));
    // The second item of the file gets "manual-items.yaml#2", which leads from a row back to its
    // place in the file.
    TRY(update.bind(6, std::string_view(fmt::format("{}#{}", kManualItemsFile, position))));
    return update.run();
}

DbResult<void> store_item(Connection& connection, const fs::path& file, const Item& item,
                          std::size_t position, std::string_view month, const ClassifyStatement& classify,
                          ManualSyncResult& result) {
    StatementContent content;
    for (const ManualMonth& m : expand_manual_item(item, month))
        content.rows.push_back(manual_month_row(m, item, is_balance_item(item)));
    // An item that has not started yet keeps whatever was stored for it.
    if (content.rows.empty()) return {};
    const std::string key = manual_item_key(item);
    result.rows += TRY(save_statement(connection, key, file, kManualItemsFile, content));
    TRY(write_item_classification(connection, key, item, position));
    // An empty function means no further classification. It runs after the file's own
    // classification is written, so it finds those columns filled.
    if (classify) TRY(classify(connection, key));
    // Counted only once every step for the item has succeeded.
    ++result.items;
    return {};
}

// Stored manual statements whose key no item of the file has any more. A row
// whose columns do not read is left alone.
DbResult<std::vector<std::int64_t>> vanished_statements(Connection& connection,
                                                        const std::vector<std::string>& keys) {
    // The file's name serves as the plugin name of manual statements, so statements of other
    // plugins never become candidates for removal.
    auto select = TRY(connection.prepare("SELECT id, file_hash FROM statements WHERE plugin = ?1"));
    TRY(select.bind(1, kManualItemsFile));
    std::vector<std::int64_t> ids;
    while (TRY(select.step())) {
        auto id = select.integer(0);
        auto key = select.text(1);
        if (!id || !key) continue;
        if (std::find(keys.begin(), keys.end(), *key) == keys.end()) ids.push_back(*id);
    }
    return ids;
}

DbResult<void> remove_vanished(Connection& connection, const std::vector<std::string>& keys) {
    const auto ids = TRY(vanished_statements(connection, keys));
    if (ids.empty()) return {};
    TRY(delete_statements(connection, ids));
    return {};
}

// Used before anything is written, so both counts stay at their defaults and each problem gets the
// file name in front.
ManualSyncResult problems_only(std::vector<std::string> problems) {
    ManualSyncResult result;
    for (const auto& problem : problems) result.errors.push_back(manual_problem_line(problem));
    return result;
}

}  // namespace

// "Rent " gives "manual:rent", so a change of case or outer spaces keeps the stored statement. A
// real rename gives a new key, and the statement under the old one is removed at the end of the
// sync.
std::string manual_item_key(const Item& item) {
    return "manual:" + unicode_lower(trim_white_space(item.name));
}

StatementRow manual_month_row(const ManualMonth& month, const Item& item, bool balance_item) {
    const auto [year, number] = month_parts(month.month);
    StatementRow row;
    // Numbers the months without gaps across years: 2025-12 gives 24312 and 2026-01 gives 24313.
    // The value depends on the month alone, so it stays the same when the item's start moves.
    row.seq = static_cast<std::uint64_t>(year) * 12 + number;
    row.date = std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{number},
                                           std::chrono::day{1}};
    row.description = std::string(trim_white_space(item.name));
    // A balance states what is held and moves no money, hence the amount of 0.
    if (balance_item) {
        row.row_type = RowType::Balance;
        row.amount = 0;
        row.balance = month.amount;
        return row;
    }
    // Adding 0 turns the -0 of a zero expense into 0, a credit of nothing.
    const double signed_amount = (item.kind == Kind::Expense ? -month.amount : month.amount) + 0.0;
    row.row_type = RowType::Transaction;
    row.amount = signed_amount;
    // Just one of debit and credit is set, and never to a negative number. An expense of 50 gives
    // amount -50 and debit 50; an expense of -20, such as a refund, gives amount 20 and credit 20.
    if (signed_amount < 0) {
        row.debit = -signed_amount;
    } else {
        row.credit = signed_amount;
    }
    return row;
}

std::string manual_problem_line(std::string_view problem) {
    return fmt::format("{}: {}", kManualItemsFile, problem);
}

ManualSyncResult sync_manual_items(Connection& connection, const fs::path& plugins_dir,
                                   const ClassifyStatement& classify, std::string_view month) {
    const fs::path file = manual_items_path(plugins_dir);
    const ManualFileText read = read_manual_items_text(file);
    // Without the file's content nothing can be said about which items
    // vanished: removing them would take their rows out of the next export.
    if (read.state == ManualFileText::State::Unreadable) return problems_only({read.text});
    // Stays empty when the file is missing, which leaves no keys below and makes every stored
    // manual statement count as vanished.
    std::vector<Item> items;
    if (read.state == ManualFileText::State::Read) {
        auto parsed = parse_manual_items(read.text);
        if (!parsed) return problems_only(std::move(parsed.error()));
        items = std::move(*parsed);
    }
    std::vector<std::string> keys;
    // Keys are taken from all items, including those that have not started and store nothing in
    // this run; without theirs, remove_vanished would delete rows stored for them earlier.
    for (const Item& item : items) keys.push_back(manual_item_key(item));

    ManualSyncResult result;
    for (std::size_t n = 0; n < items.size(); ++n) {
        auto stored = store_item(connection, file, items[n], n + 1, month, classify, result);
        if (!stored) {
            // The first database error ends the run before the removal; the result still carries
            // the counts reached so far.
            result.errors.push_back(database_error(stored.error()).text());
            return result;
        }
    }
    if (auto removed = remove_vanished(connection, keys); !removed)
        result.errors.push_back(database_error(removed.error()).text());
    return result;
}

// No value means there is nothing to report: the database did not open, or there are neither
// stored manual items nor a file.
std::optional<ManualSyncResult> update_manual_items(const fs::path& plugins_dir, const fs::path& database_path,
                                                    std::string_view month, const ClassifyStatement& classify,
                                                    std::string_view refusal) {
    auto connection = open_database(database_path);
    if (!connection) return std::nullopt;
    const auto stored = count_statements_by_plugin(*connection, kManualItemsFile);
    // A count that fails is treated as nothing stored, which leaves the decision to whether the
    // file exists. With rows stored, the sync goes on even without a file, so that they are
    // removed.
    const bool nothing_stored = !stored || *stored <= 0;
    if (nothing_stored && !manual_items_exist(manual_items_path(plugins_dir))) return std::nullopt;
    // Checked only after the test above, so a refusal is reported just where manual items are in
    // use. It replaces the sync, and nothing is written.
    if (!refusal.empty()) return ManualSyncResult{{std::string(refusal)}, 0, 0};
    return sync_manual_items(*connection, plugins_dir, classify, month);
}

}  // namespace kz
