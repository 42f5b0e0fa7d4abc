// The five commands of backups and year archives, each answering its JSON text.
#pragma once

#include <optional>
#include <string>

#include "app/error.h"

namespace kz {

struct AppContext;

Result<std::string> export_backup_command(AppContext& app, const std::string& dest, bool include_statements,
                                          const std::optional<std::string>& passphrase);
Result<std::string> inspect_backup_command(const std::string& path);
Result<std::string> import_backup_command(AppContext& app, const std::string& path,
                                          const std::optional<std::string>& passphrase);
Result<std::string> app_folder_info_command(AppContext& app);
Result<std::string> archive_statement_year_command(AppContext& app, const std::string& year);

}  // namespace kz
