/*
 * Each writer builds an ordered_json value and passes it to dump, which alone decides how the text
 * looks. Keys appear in the order they are assigned, so moving an assignment changes the output.
 * The list of stored statements and the removal result share one array builder, so a statement has
 * the same shape in both.
 */
#include "store/result_json.h"

namespace kz {

namespace {

std::string dump(const nlohmann::ordered_json& value) {
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, such as a stray 0xFF
    // in a file name; the default handler would throw. The indent of -1 keeps everything on one
    // line.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json stored_statements_array(const std::vector<StoredStatement>& statements) {
    // Starting from array() makes an empty list come out as [], where a default-constructed value
    // would be null.
    auto array = nlohmann::ordered_json::array();
    for (const StoredStatement& statement : statements) array.push_back(stored_statement_json(statement));
    return array;
}

}  // namespace

nlohmann::ordered_json stored_statement_json(const StoredStatement& statement) {
    nlohmann::ordered_json object;
    object["id"] = statement.id;
    object["month"] = statement.month;
    object["fileName"] = statement.file_name;
    object["filePath"] = statement.file_path;
    object["plugin"] = statement.plugin;
    object["rows"] = statement.rows;
    return object;
}

nlohmann::ordered_json db_backup_json(const DbBackup& backup) {
    nlohmann::ordered_json object;
    object["path"] = backup.path;
    object["when"] = backup.when;
    object["reason"] = backup.reason;
    object["size"] = backup.size;
    return object;
}

std::string write_stored_statements_json(const std::vector<StoredStatement>& statements) {
    return dump(stored_statements_array(statements));
}

std::string write_db_backups_json(const std::vector<DbBackup>& backups) {
    auto array = nlohmann::ordered_json::array();
    for (const DbBackup& backup : backups) array.push_back(db_backup_json(backup));
    return dump(array);
}

std::string write_remove_statements_result_json(const RemoveStatementsResult& result) {
    nlohmann::ordered_json object;
    object["statements"] = stored_statements_array(result.statements);
    object["rows"] = result.rows;
    object["filesDeleted"] = result.files_deleted;
    object["filesKeptOutside"] = result.files_kept_outside;
    object["backup"] = result.backup;
    return dump(object);
}

std::string write_texts_json(const std::vector<std::string>& texts) {
    return dump(nlohmann::ordered_json(texts));
}

// The answer is a JSON string, quoted and escaped, not the bare text.
std::string write_text_json(const std::string& text) { return dump(nlohmann::ordered_json(text)); }

}  // namespace kz
