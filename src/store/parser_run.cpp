#include "store/parser_run.h"

#include <algorithm>
#include <mutex>

#include "app/atomic_file.h"
#include "app/ordered_work.h"
#include "commands/statement_files.h"
#include "reading/statement_document.h"
#include "rules/load_rule_plugins.h"
#include "store/backups.h"
#include "store/database.h"

namespace kz {
namespace {

// What a worker made of one listed file: why its bytes or passwords could
// not be had, or the file read and parsed.
struct FileWork {
    std::optional<std::string> error;
    ParsedStatement parsed;
};

}  // namespace

Result<ParseRunResult> run_plugin_blocking(const ParserRunInputs& in, const SecretReader& read_secret) {
    auto listed = TRY(list_statement_files_under(in.statements_path));
    const auto& types = in.plugin.plugin.fileTypes;
    std::erase_if(listed, [&](const StatementFileEntry& e) {
        return std::find(types.begin(), types.end(), e.fileType) == types.end();
    });
    if (listed.empty()) return std::unexpected(AppError::invalid("No files of this plugin's types (fileTypes) were found"));

    // Rules that cannot be known must not classify: an empty set would clear
    // the classification of every row this run stores.
    const RulePluginSet rules = load_rule_plugins(in.plugins_folder);
    if (!rules.folder_listed) {
        return std::unexpected(AppError::invalid(rules.unlisted_problem()));
    }
    std::error_code ec;
    (void)std::filesystem::status(in.database_path, ec);
    const bool existed = !ec;
    auto connection = open_database(in.database_path);
    if (!connection) return std::unexpected(AppError::invalid("database: {}", connection.error().text()));

    ParseRunResult result;
    result.database = path_text(in.database_path);
    if (existed) {
        auto backup = backup_database(*connection, in.database_path, "parser run");
        if (!backup) return std::unexpected(AppError::invalid("database backup: {}", backup.error().text()));
        result.backup = path_text(*backup);
    }
    // Files are read and parsed on worker threads; they are stored one by
    // one on this thread, in the order they were listed.
    ParserRun run{in.plugin, in.file_name, in.replace_other, rules.loaded};
    for (const PasswordSender& sender : in.senders) run.sender_prefixes.push_back(sender.file_prefix);
    std::mutex keyring;  // asked by one thread at a time
    const auto read_one = [&](std::size_t i) {
        const StatementFileEntry& entry = listed[i];
        FileWork work;
        auto bytes = read_statement_bytes(entry.path);
        if (!bytes) {
            work.error = bytes.error().cause().value_or(bytes.error().text());
            return work;
        }
        auto candidates = [&] {
            std::lock_guard lock(keyring);
            return candidate_passwords(in.password, in.senders, entry.path, read_secret);
        }();
        if (!candidates) {
            work.error = candidates.error().text();
            return work;
        }
        work.parsed = parse_statement(run, entry.path, *bytes, *candidates);
        return work;
    };
    const auto store_one = [&](std::size_t i, FileWork& work, bool) {
        FileParseResult& file = result.files.emplace_back();
        file.path = listed[i].path;
        file.relative = listed[i].relative;
        if (work.error) {
            file.error = std::move(work.error);
            return;
        }
        auto stored = store_parsed_statement(*connection, run, listed[i].path, work.parsed, file);
        if (stored) {
            file.transactions = *stored;
        } else {
            file.error = stored.error();
        }
    };
    const unsigned workers = worker_count();
    run_in_order<FileWork>(listed.size(), workers, 4 * static_cast<std::size_t>(workers), read_one, store_one);
    for (const auto& plugin : rules.loaded) result.rule_files.push_back(plugin.file_name);
    result.rule_problems = rules.problems;
    return result;
}

}  // namespace kz
