#include "store/apply_rules.h"

#include <future>
#include <optional>

#include "rules/load_rule_plugins.h"
#include "store/apply_classification.h"
#include "store/backups.h"
#include "store/database.h"

namespace kz {

Result<ApplyRulesSummary> apply_rules_to_database(const std::filesystem::path& database_path,
                                                  const std::filesystem::path& plugins_folder) {
    const RulePluginSet set = load_rule_plugins(plugins_folder);
    // A folder that could not be read is not an empty one: applying nothing
    // would clear every classification.
    if (!set.folder_listed) {
        return std::unexpected(AppError::invalid(set.unlisted_problem()));
    }
    auto opened = TRY(open_existing_database(database_path));
    if (!opened) return std::unexpected(AppError::invalid("No parsed transactions yet: run a parser plugin first"));
    Connection& connection = *opened;
    // The backup is copied on a connection of its own while the rows are
    // read and classified, and no row is written before it is complete.
    auto backup_connection = open_database(database_path);
    if (!backup_connection) {
        return std::unexpected(AppError::invalid("database backup: {}", backup_connection.error().text()));
    }
    auto backing_up = std::async(std::launch::async,
                                 [&] { return backup_database(*backup_connection, database_path, "apply rules"); });
    std::optional<DbResult<std::filesystem::path>> backup;
    auto counts = apply_classification(connection, set.loaded, std::nullopt, [&]() -> DbResult<void> {
        backup = backing_up.get();
        if (!*backup) return std::unexpected(backup->error());
        return {};
    });
    if (!backup) backup = backing_up.get();
    if (!*backup) return std::unexpected(AppError::invalid("database backup: {}", backup->error().text()));
    if (!counts) return std::unexpected(database_error(counts.error()));

    ApplyRulesSummary summary{counts->total, counts->categorised, counts->income, counts->expense,
                              counts->ignored, counts->networth, {}, set.problems, path_text(**backup)};
    for (const auto& plugin : set.loaded) summary.rule_files.push_back(plugin.file_name);
    return summary;
}

}  // namespace kz
