// Versions of one statement. A bank that sends a statement again, corrected
// or only made anew, sends other bytes under the same name: the saver keeps
// both in the month's folder ("… .pdf" and "… (2).pdf"), and each has an
// identity of its own. Read both, the month would hold its rows twice, its
// closing balance too. So the statements that one sender's month folder
// holds for one parser plugin are compared as they are stored: a later one
// that covers the months of an earlier one's rows, and that with it repeats
// most of the rows of each, takes its place. The earlier one's file stays
// where it is, unread, and the store notes which statement was read in its
// place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/classify.h"
#include "store/database.h"
#include "store/read_with_parser.h"
#include "store/statement_storage.h"

namespace kz {

// A statement file that is not read because a later version of it is.
struct ReplacedStatementFile {
    StoredStatementFile file;
    std::string replaced_by;  // the identity of the statement read in its place
};

struct StoredVersion {
    // The rows stored and their classification; nothing when replaced.
    StoredStatementCounts stored;
    // Not stored: the file name of the later version read in its place.
    std::optional<std::string> replaced_by;
};

// Stores and classifies a read statement, as store_and_classify does, unless
// a stored statement of the same sender is a later version of it; earlier
// versions it finds stored are taken out, rows and staged rows with them.
// The sender's statements are those stored by `plugin_file` whose files lie
// in folders of the same names as this file's institution and month folders
// and begin with `sender_prefix`; versions are of one file type. Without a
// prefix the statement is stored as it is.
// All or nothing, as a savepoint inside a caller's transaction.
DbResult<StoredVersion> store_statement_version(Connection& connection, std::optional<std::string_view> sender_prefix,
                                                std::string_view hash, const std::filesystem::path& path,
                                                std::string_view plugin_file, const StatementContent& content,
                                                const RulePlugins& rules);

// Whether a statement file named `a` came after one named `b` in the same
// folder, by what the saver leaves in their names: the higher number it gave
// one attachment name ("x (2).pdf" after "x.pdf", "x (10).pdf" after
// "x (9).pdf"), else the name, stem first, in byte order ("x-corrected.pdf"
// after "x.pdf").
bool saved_later(const std::filesystem::path& a, const std::filesystem::path& b);

// The replaced file of that identity, while the statement read in its place
// is stored by the same plugin; none otherwise.
DbResult<std::optional<ReplacedStatementFile>> replaced_statement_file(Connection& connection,
                                                                       std::string_view hash);

// Every such replaced file by its identity, read in one query.
DbResult<std::unordered_map<std::string, ReplacedStatementFile>> replaced_statement_files(Connection& connection);

// Records that a replaced file now lives at `new_path`.
DbResult<void> update_replaced_path(Connection& connection, std::string_view hash,
                                    const std::filesystem::path& new_path);

// The stored path of a replaced file and that of the statement read in its place.
struct Replacement {
    std::string replaced_path;
    std::string read_path;
};

DbResult<std::vector<Replacement>> list_replacements(Connection& connection);

}  // namespace kz
