/*
 * Writes a parsed statement to the database in one transaction and looks up or moves the file
 * recorded for it. The identity, kept in the file_hash column, ties the functions together: a save
 * deletes what is stored under it before inserting, and lookups and path updates select by it. The
 * fields, rows and refused rows hang on the id of the newly inserted statement, so that insert
 * comes first. A path is stored both whole and as its last component, and both are derived the
 * same way when saving, comparing and updating.
 */
#include "store/statement_storage.h"

#include <fmt/format.h>

#include "store/local_time.h"
#include "store/row_identity.h"

namespace kz {

namespace fs = std::filesystem;

// Peels the path from the end until a real name is left. "/a/b/./" loses its slash, then "." is
// dropped for the parent "/a/b", which gives "b". A lone "." has no parent and gives an empty
// text, as does "/", whose single slash the size check keeps.
std::string last_component_text(const fs::path& path) {
    std::string text = path.native();
    while (true) {
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        const fs::path name = fs::path(text).filename();
        if (name == "." && fs::path(text).has_parent_path()) {
            text = fs::path(text).parent_path().native();
            continue;
        }
        if (name.empty() || name == "." || name == ".." || name == "/") return {};
        return path_text(name);
    }
}

namespace {

DbResult<void> insert_fields(Connection& connection, std::int64_t statement_id,
                             const StatementContent& content) {
    // No columns are named, so the values go in by the table's own column order: statement id,
    // name, value. The same holds for refused_rows below.
    auto insert = TRY(connection.prepare_cached("INSERT INTO statement_fields VALUES (?1, ?2, ?3)"));
    for (const auto& [name, value] : content.fields) {
        TRY(insert->bind(1, statement_id));
        TRY(insert->bind(2, std::string_view(name)));
        TRY(insert->bind(3, std::string_view(value)));
        TRY(insert->run());
    }
    return {};
}

DbResult<void> insert_rows(Connection& connection, std::int64_t statement_id,
                           std::string_view identity, const StatementContent& content,
                           const CarriedRowIds& carried) {
    auto insert = TRY(connection.prepare_cached(
        "INSERT INTO transactions (statement_id, seq, date, description, debit, credit, amount, "
        "balance, page, uuid, row_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
    for (const StatementRow& row : content.rows) {
        TRY(insert->bind(1, statement_id));
        TRY(insert->bind(2, static_cast<std::int64_t>(row.seq)));
        TRY(insert->bind(3, std::string_view(date_text(row.date))));
        TRY(insert->bind(4, std::string_view(row.description)));
        TRY(insert->bind(5, row.debit));
        TRY(insert->bind(6, row.credit));
        TRY(insert->bind(7, row.amount));
        TRY(insert->bind(8, row.balance));
        // The page is widened to the 64-bit integer that is bound. Without a page, null is bound
        // explicitly, so a row never takes over the page of the row before it in this reused
        // statement.
        if (row.page) {
            TRY(insert->bind(9, static_cast<std::int64_t>(*row.page)));
        } else {
            TRY(insert->bind(9, std::nullopt));
        }
        // A carried identity wins; otherwise it is made from the statement's identity and the
        // row's seq alone. Reading the same file again therefore gives a row its old uuid as long
        // as its seq is unchanged, whatever its text or amounts.
        const auto kept = carried.find(row.seq);
        TRY(insert->bind(10, std::string_view(kept != carried.end() ? kept->second
                                                                    : transaction_uuid(identity, row.seq))));
        TRY(insert->bind(11, row_type_text(row.row_type)));
        TRY(insert->run());
    }
    return {};
}

DbResult<void> insert_refused_rows(Connection& connection, std::int64_t statement_id,
                                   const StatementContent& content) {
    auto insert = TRY(connection.prepare_cached("INSERT INTO refused_rows VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (std::size_t i = 0; i < content.refused.size(); ++i) {
        const RefusedRow& row = content.refused[i];
        TRY(insert->bind(1, statement_id));
        // Numbered from 1 in the order of the content, so the first refused row gets 1. The
        // overview sorts by this number to choose which few rows it shows.
        TRY(insert->bind(2, static_cast<std::int64_t>(i + 1)));
        TRY(insert->bind(3, row.page ? std::optional<std::int64_t>(*row.page) : std::nullopt));
        TRY(insert->bind(4, std::string_view(row.text)));
        TRY(insert->bind(5, std::string_view(row.reason)));
        TRY(insert->run());
    }
    return {};
}

}  // namespace

// Any failing step returns before the commit, so the old statement is not given up for a
// half-written one.
DbResult<std::uint64_t> save_statement(Connection& connection, std::string_view identity,
                                       const fs::path& file_path, std::string_view plugin,
                                       const StatementContent& content, const CarriedRowIds& carried) {
    auto transaction = TRY(Transaction::begin(connection));
    {
        // On a first save this matches nothing, which is no error. It must precede the insert, so
        // that the identity does not end up with two statements.
        auto remove = TRY(connection.prepare_cached("DELETE FROM statements WHERE file_hash = ?1"));
        TRY(remove->bind(1, identity));
        TRY(remove->run());
    }
    {
        auto insert = TRY(connection.prepare_cached(
            "INSERT INTO statements (file_hash, file_path, file_name, plugin, parsed_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5)"));
        TRY(insert->bind(1, identity));
        TRY(insert->bind(2, std::string_view(path_text(file_path))));
        TRY(insert->bind(3, std::string_view(last_component_text(file_path))));
        TRY(insert->bind(4, plugin));
        TRY(insert->bind(5, std::string_view(local_time_text("%Y-%m-%d %H:%M:%S"))));
        TRY(insert->run());
    }
    // Taken before the fields and rows are inserted, because those inserts can change the
    // connection's last row id.
    const std::int64_t statement_id = connection.last_insert_rowid();
    TRY(insert_fields(connection, statement_id, content));
    TRY(insert_rows(connection, statement_id, identity, content, carried));
    TRY(insert_refused_rows(connection, statement_id, content));
    TRY(transaction.commit());
    // Refused rows are not counted: 10 rows read and 2 refused answer 10.
    return content.rows.size();
}

DbResult<std::optional<std::string>> plugin_of_statement(Connection& connection,
                                                         std::string_view identity) {
    auto select = TRY(connection.prepare_cached("SELECT plugin FROM statements WHERE file_hash = ?1"));
    TRY(select->bind(1, identity));
    // No row means the identity is not stored, an empty answer rather than an error; a failed
    // query comes back as the error.
    if (!TRY(select->step())) return std::optional<std::string>{};
    return std::optional<std::string>(TRY(select->text(0)));
}

bool StoredStatementFile::stored_at(const fs::path& path) const {
    // Derives both texts as update_file_path does, so the comparison agrees with the condition in
    // update_statement_path. If one derivation changes, the other must too.
    return file_path == path_text(path) && file_name == last_component_text(path);
}

DbResult<std::optional<StoredStatementFile>> stored_statement_file(Connection& connection,
                                                                   std::string_view identity) {
    auto select =
        TRY(connection.prepare_cached("SELECT plugin, file_path, file_name FROM statements WHERE file_hash = ?1"));
    TRY(select->bind(1, identity));
    if (!TRY(select->step())) return std::optional<StoredStatementFile>{};
    return StoredStatementFile{TRY(select->text(0)), TRY(select->text(1)), TRY(select->text(2))};
}

DbResult<std::unordered_map<std::string, StoredStatementFile>> stored_statement_files(Connection& connection) {
    auto select = TRY(connection.prepare("SELECT file_hash, plugin, file_path, file_name FROM statements"));
    std::unordered_map<std::string, StoredStatementFile> files;
    while (TRY(select.step())) {
        // emplace keeps the first entry should an identity occur twice.
        files.emplace(TRY(select.text(0)), StoredStatementFile{TRY(select.text(1)), TRY(select.text(2)),
                                                               TRY(select.text(3))});
    }
    return files;
}

// The SQL must use all three parameters, since each is bound whatever the text says. An identity
// that matches no row changes nothing and is not reported as such.
DbResult<void> update_file_path(Connection& connection, std::string_view update_sql, std::string_view identity,
                                const fs::path& new_path) {
    auto update = TRY(connection.prepare_cached(update_sql));
    TRY(update->bind(1, identity));
    TRY(update->bind(2, std::string_view(path_text(new_path))));
    TRY(update->bind(3, std::string_view(last_component_text(new_path))));
    return update->run();
}

// IS NOT also treats a null column as different from the new text, where <> would yield null and
// skip the row.
DbResult<void> update_statement_path(Connection& connection, std::string_view identity,
                                     const fs::path& new_path) {
    // A file that has not moved changes no row, so nothing is written and
    // a run over unchanged files costs no commit per file.
    return update_file_path(connection,
                            "UPDATE statements SET file_path = ?2, file_name = ?3 WHERE file_hash = ?1 "
                            "AND (file_path IS NOT ?2 OR file_name IS NOT ?3)",
                            identity, new_path);
}

}  // namespace kz
