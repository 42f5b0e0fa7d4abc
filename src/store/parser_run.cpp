#include "store/parser_run.h"

#include <algorithm>

#include "app/atomic_file.h"
#include "commands/statement_files.h"
#include "rules/load_rule_plugins.h"
#include "store/backups.h"
#include "store/database.h"

namespace kz {
namespace {

FileParseResult parse_one_statement_file(Connection& connection, const ParserRunInputs& in, const RulePlugins& rules,
                                         const StatementFileEntry& entry, const SecretReader& read_secret) {
    FileParseResult result;
    result.path = entry.path;
    result.relative = entry.relative;
    auto bytes = read_file(entry.path);
    if (!bytes) {
        result.error = bytes.error().io_code().message();
        return result;
    }
    auto candidates = candidate_passwords(in.password, in.senders, entry.path, read_secret);
    if (!candidates) {
        result.error = candidates.error().text();
        return result;
    }
    const ParserRun run{in.plugin, in.file_name, in.replace_other, rules};
    auto stored = read_statement_with_parser(connection, run, entry.path, *bytes, *candidates, result);
    if (stored) {
        result.transactions = *stored;
    } else {
        result.error = stored.error();
    }
    return result;
}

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
        return std::unexpected(AppError::invalid(rules.problems.empty() ? "The plugins folder could not be read"
                                                                        : rules.problems.front()));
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
    for (const auto& entry : listed) {
        result.files.push_back(parse_one_statement_file(*connection, in, rules.loaded, entry, read_secret));
    }
    for (const auto& plugin : rules.loaded) result.rule_files.push_back(plugin.file_name);
    result.rule_problems = rules.problems;
    return result;
}

}  // namespace kz
