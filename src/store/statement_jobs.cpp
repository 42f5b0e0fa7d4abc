/*
 * Finds or copies statement files, passes them to process_statement_files and gathers the outcome
 * for the caller. An update takes each account in turn and then the manual items; a re-read first
 * backs up the database; an add first copies the picked files into place. The database connections
 * opened here live in inner blocks that end before the statement files are processed.
 */
#include "store/statement_jobs.h"

#include "app/unicode_text.h"
#include "mail/statement_files.h"
#include "manual/manual_store.h"
#include "rules/load_rule_plugins.h"
#include "store/apply_classification.h"
#include "store/backups.h"
#include "store/database.h"
#include "store/local_time.h"
#include "store/read_with_parser.h"
#include "store/statement_storage.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

// Comparing with '0' and '9' keeps the test to ASCII whatever the locale, and a negative char is
// simply not a digit.
bool digit(char c) { return c >= '0' && c <= '9'; }

// The manual items, classified by the rule plugins of the plugins folder.
// When that folder cannot be listed the step is refused, as apply_rules is:
// storing the items again without their tags would drop their staged rows,
// and the next export would take them out of Kavero.
std::optional<AccountSummary> manual_items_step(const Settings& settings) {
    const RulePluginSet rules = load_rule_plugins(settings.plugins_dir);
    // Classifies only the rows of the identity it is given. The counts are dropped and only a
    // failure is passed on. It holds the rule set by reference, so it must not be used after this
    // function returns.
    const auto classify = [&rules](Connection& connection, std::string_view identity) -> DbResult<void> {
        auto counts = apply_classification(connection, rules.loaded, std::string(identity));
        if (!counts) return std::unexpected(counts.error());
        return {};
    };
    // Empty when the plugins folder was listed; otherwise it carries the problem to report.
    const std::string refusal = rules.folder_listed ? std::string() : rules.unlisted_problem();
    auto result = update_manual_items(settings.plugins_dir, settings.database_path, local_time_text("%Y-%m"), classify,
                                      refusal);
    // Without a result there is no entry at all, so the caller's list simply lacks the manual
    // items.
    if (!result) return std::nullopt;
    AccountSummary entry{std::string(kManualItemsAccount), {}};
    entry.summary.parsed = result->items;
    entry.summary.rows = result->rows;
    entry.summary.errors = std::move(result->errors);
    return entry;
}

}  // namespace

std::string account_name(const EmailAccount& account) {
    // Trimming serves only the test: a label of blanks gives the e-mail, while " Home " is
    // returned with its spaces.
    return trim_white_space(account.label).empty() ? account.email : account.label;
}

bool is_month_shaped(std::string_view text) {
    // The length is tested first because the indexes up to 6 below rely on it.
    if (text.size() != 7 || text[4] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6}) {
        if (!digit(text[i])) return false;
    }
    return true;
}

bool is_calendar_month(std::string_view text) {
    if (!is_month_shaped(text)) return false;
    // The shape check has made both characters digits, so "2024-12" gives 1 * 10 + 2 = 12, while
    // "2024-00" and "2024-13" have the right shape but are refused here.
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

std::optional<AccountSummary> reprocess_account(const EmailAccount& account, const Settings& settings,
                                                const std::optional<std::string>& from,
                                                const std::optional<std::string>& to,
                                                const StatementPasswordReader& passwords,
                                                const std::vector<std::string>& also_months) {
    bool any_parser = false;
    for (const auto& s : account.senders) any_parser = any_parser || has_parser(s);
    // Returns before any file is collected, and update_data_blocking then adds no entry for this
    // account.
    if (!any_parser) return std::nullopt;
    std::optional<MonthRange> range;
    // A range needs both ends: with only one given it stays empty, and that end is ignored.
    if (from && to) range = MonthRange{*from, *to};
    const auto files = collect_statement_files(account, range, also_months);
    return AccountSummary{account_name(account), process_statement_files(settings, account, files, false, passwords)};
}

std::vector<AccountSummary> update_data_blocking(const std::vector<EmailAccount>& accounts, const Settings& settings,
                                                 const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to,
                                                 const StatementPasswordReader& passwords,
                                                 const std::vector<std::string>& also_months) {
    std::vector<AccountSummary> result;
    for (const auto& account : accounts) {
        if (auto entry = reprocess_account(account, settings, from, to, passwords, also_months))
            result.push_back(std::move(*entry));
    }
    // Runs even when no account gave an entry, and its entry comes last.
    if (auto manual = manual_items_step(settings)) result.push_back(std::move(*manual));
    return result;
}

std::vector<AccountSummary> reread_each_account(const std::vector<EmailAccount>& accounts, const Settings& settings,
                                                const std::string& from, const std::string& to,
                                                const StatementPasswordReader& passwords) {
    std::vector<AccountSummary> result;
    for (const auto& account : accounts) {
        const auto files = collect_statement_files(account, MonthRange{from, to});
        // Passing true asks for files already read to be read again, where reprocess_account
        // passes false. There is no parser check here, so every account gets an entry, even one
        // without a parser.
        result.push_back({account_name(account), process_statement_files(settings, account, files, true, passwords)});
    }
    return result;
}

Result<std::vector<AccountSummary>> reread_statements_blocking(const Settings& settings,
                                                               const std::vector<EmailAccount>& accounts,
                                                               const std::string& from, const std::string& to,
                                                               const StatementPasswordReader& passwords) {
    {
        // A failed opening ends the job here, but a database that does not exist is no failure:
        // the backup is skipped and the reading goes on.
        auto connection = TRY(open_existing_database(settings.database_path));
        if (connection) {
            auto backup = backup_database(*connection, settings.database_path, "re-read");
            // Returning here means no statement is read again unless the existing database was
            // backed up first.
            if (!backup) return std::unexpected(AppError::invalid("database backup: {}", backup.error().text()));
        }
    }
    return reread_each_account(accounts, settings, from, to, passwords);
}

namespace {

// The recorded file of the stored statement of these bytes, while it still
// holds them. Without a database, or when it cannot be asked, nothing is
// known stored and the file is copied as usual.
StoredStatementLookup stored_statement_lookup(Connection* connection) {
    if (!connection) return {};
    // The lookup keeps the bare pointer, so it must not be called once the connection is closed.
    return [connection](std::string_view bytes) -> std::optional<fs::path> {
        const std::string hash = file_hash(bytes);
        auto stored = stored_statement_file(*connection, hash);
        // The order matters: the query must have succeeded and found a file before its path can be
        // used. A recorded file that is gone or has changed counts as not stored, so the picked
        // file is copied.
        if (!stored || !*stored || !file_has_identity((*stored)->file_path, hash)) return std::nullopt;
        return fs::path((*stored)->file_path);
    };
}

}  // namespace

AddStatementsResult add_statements_blocking(const std::vector<std::string>& paths, const EmailAccount& account,
                                            const WatchedSender& sender, const std::string& month,
                                            const Settings& settings, const StatementPasswordReader& passwords) {
    AddStatementsResult result;
    {
        auto opened = open_existing_database(settings.database_path);
        // Null both when opening failed and when there is no database; neither stops the copying.
        // The pointer leads into `opened`, so it and the lookup end with this block.
        Connection* connection = opened && *opened ? &**opened : nullptr;
        const StoredStatementLookup stored = stored_statement_lookup(connection);
        for (const auto& p : paths) result.files.push_back(import_statement_file(account, sender, month, p, stored));
    }
    result.parser_linked = has_parser(sender);
    // The files must be copied first, since their import results are what is processed. Without a
    // parser they stay copied but unread, and the summary keeps its initial value.
    if (result.parser_linked) result.summary = process_statement_files(settings, account, result.files, false, passwords);
    return result;
}

}  // namespace kz
