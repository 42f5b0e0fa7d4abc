// Versions of one statement. A bank that sends a statement again, corrected,
// extended or only made anew, sends other bytes: the saver keeps both ("… .pdf"
// and "… (2).pdf", or the copy in a later month's folder), and each has an
// identity of its own. Read both, the month would hold its rows twice, its
// closing balance too. So a sender's statements of one parser plugin are
// judged by what they hold, never by the order they are read in: one whose
// rows all stand in another is the smaller copy; one that shares most rows
// with another but lacks some gives way only to one the saver tells came
// later, which then names the rows it drops; two that are neither are both
// read, their shared rows kept once, with a problem naming both files. The
// file given way stays where it is, unread; the store notes which statement
// is read in its place and keeps its rows to judge later files against, and
// the rows that stand unchanged in the one read keep their identities.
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
    // Not stored: the file name of the version read in its place.
    std::optional<std::string> replaced_by;
    // The identities of stored statements taken out as copies of it, or of
    // the one read in its place.
    std::vector<std::string> displaced;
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

// Whether the statement file `a` came after `b` by what the saver tells:
// filed under a later month's folder, or, in one folder, given the higher
// number of one attachment name ("x (2).pdf" after "x.pdf", "x (10).pdf"
// after "x (9).pdf"). Other names tell nothing ("x-corrected.pdf" is not
// after "x.pdf", nor before it).
bool saved_later(const std::filesystem::path& a, const std::filesystem::path& b);

// Judges the stored statements again by what they hold, as each was stored
// now: the first open after an upgrade from a store whose versions were told
// apart by names and the order of reading. Replacements noted then are
// dropped, so their files are judged again when next read.
DbResult<void> judge_stored_versions(Connection& connection);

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
