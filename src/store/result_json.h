// JSON answers of the database commands: compact, keys in record order,
// non-ASCII written as UTF-8.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "store/backups.h"
#include "store/commands.h"
#include "store/queries.h"

namespace kz {

nlohmann::ordered_json stored_statement_json(const StoredStatement& statement);
nlohmann::ordered_json db_backup_json(const DbBackup& backup);

std::string write_stored_statements_json(const std::vector<StoredStatement>& statements);
std::string write_db_backups_json(const std::vector<DbBackup>& backups);
std::string write_remove_statements_result_json(const RemoveStatementsResult& result);
// unclassified_months, and restore_db_backup's one text.
std::string write_texts_json(const std::vector<std::string>& texts);
std::string write_text_json(const std::string& text);

}  // namespace kz
