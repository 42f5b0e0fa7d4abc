#include "store/statement_versions.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>

#include "app/date_text.h"
#include "app/unicode_text.h"
#include "mail/statement_files.h"
#include "reading/statement_document.h"
#include "store/removal.h"
#include "store/row_type.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

// A row as two versions of a statement repeat it: a transaction by its date,
// text and amount (not its running balance, which every corrected amount
// before it moves), a balance by its date, text and balance.
struct RowKey {
    bool balance = false;
    std::string date;
    std::string description;
    double value = 0;

    bool operator<(const RowKey& other) const {
        return std::tie(balance, date, description, value) <
               std::tie(other.balance, other.date, other.description, other.value);
    }
};

// What the comparison needs of one statement: its rows' keys, sorted, the
// months they fall in, and its fields.
struct VersionRows {
    std::vector<RowKey> keys;
    std::set<std::string> months;
    std::vector<std::pair<std::string, std::string>> fields;

    void add(RowKey key) {
        months.insert(key.date.substr(0, 7));
        keys.push_back(std::move(key));
    }
};

VersionRows rows_of(const StatementContent& content) {
    VersionRows rows;
    for (const StatementRow& r : content.rows) {
        const bool balance = r.row_type == RowType::Balance;
        rows.add({balance, date_text(r.date), r.description, balance ? r.balance.value_or(0) : r.amount});
    }
    std::sort(rows.keys.begin(), rows.keys.end());
    rows.fields = content.fields;
    return rows;
}

DbResult<VersionRows> stored_rows_of(Connection& connection, std::int64_t statement_id) {
    VersionRows rows;
    auto select = TRY(connection.prepare_cached(
        "SELECT row_type, date, description, amount, balance FROM transactions WHERE statement_id = ?1"));
    TRY(select->bind(1, statement_id));
    while (TRY(select->step())) {
        const bool balance = row_type_of_text(TRY(select->text_view(0))) == RowType::Balance;
        const double value = balance ? TRY(select->optional_number(4)).value_or(0) : TRY(select->number(3));
        rows.add({balance, TRY(select->text(1)), TRY(select->text(2)), value});
    }
    std::sort(rows.keys.begin(), rows.keys.end());
    auto fields = TRY(connection.prepare_cached("SELECT name, value FROM statement_fields WHERE statement_id = ?1"));
    TRY(fields->bind(1, statement_id));
    while (TRY(fields->step())) rows.fields.emplace_back(TRY(fields->text(0)), TRY(fields->text(1)));
    return rows;
}

// How many rows of `a` stand in `b` as well, each row of `b` matching once.
std::size_t shared_rows(const std::vector<RowKey>& a, const std::vector<RowKey>& b) {
    std::size_t shared = 0;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared, ++i, ++j;
        }
    }
    return shared;
}

// The names statements give an account or card number, as the export's
// sources read them: "account" or "card", or a name that holds one of them
// and "number" or ends in "_no".
bool is_account_number_name(std::string_view name) {
    const std::string lower = ascii_lower(name);
    if (lower == "account" || lower == "card") return true;
    return (lower.contains("account") || lower.contains("card")) && (lower.contains("number") || lower.ends_with("_no"));
}

// Two statements that name different numbers under one field are of two
// accounts, however alike their rows.
bool numbers_differ(const VersionRows& a, const VersionRows& b) {
    for (const auto& [name, value] : a.fields) {
        if (!is_account_number_name(name)) continue;
        for (const auto& [other_name, other_value] : b.fields) {
            const auto mine = trim_white_space(value), theirs = trim_white_space(other_value);
            if (other_name == name && !mine.empty() && !theirs.empty() && mine != theirs) return true;
        }
    }
    return false;
}

// Whether `later` takes the place of `earlier`: its rows cover every month of
// the earlier one's, and more than half of the rows of each stand in the
// other. A corrected statement repeats most of the first one's rows; two
// accounts' statements of one month share a row or two by chance at most.
// Statements that overlap in part are both read, as replacing one would lose
// what the other lacks: one that covers another's months only in part, or
// one that holds another's rows among as many of its own.
bool takes_place_of(const VersionRows& later, const VersionRows& earlier) {
    if (earlier.keys.empty() || later.keys.empty()) return false;
    if (!std::includes(later.months.begin(), later.months.end(), earlier.months.begin(), earlier.months.end()))
        return false;
    const std::size_t shared = shared_rows(earlier.keys, later.keys);
    return 2 * shared > earlier.keys.size() && 2 * shared > later.keys.size() && !numbers_differ(earlier, later);
}

struct StoredCandidate {
    std::int64_t id = 0;
    std::string hash;
    StoredStatementFile file;
    bool later = false;  // saved after the statement being stored
};

// The institution folder and the month folder a statement file lies in,
// by their names: where the saver numbered a name taken by other bytes.
std::string folders_of(const fs::path& path) {
    return path_text(path.parent_path().parent_path().filename()) + "/" + path_text(path.parent_path().filename());
}

// The statements of the sender in the new one's month folder and file type
// with a row on a date within the new rows' dates: only such a one can
// repeat them. A bank that attaches a statement both as PDF and as CSV sends
// two readings of it, not a correction, and either may hold rows the other
// lacks: both are read.
DbResult<std::vector<StoredCandidate>> stored_near(Connection& connection, std::string_view sender_prefix,
                                                   std::string_view hash, const fs::path& path,
                                                   std::string_view plugin_file, const StatementContent& content) {
    std::vector<StoredCandidate> found;
    if (content.rows.empty()) return found;
    const auto [first, last] = std::minmax_element(content.rows.begin(), content.rows.end(),
                                                   [](const auto& a, const auto& b) { return a.date < b.date; });
    auto select = TRY(connection.prepare_cached(
        "SELECT s.id, s.file_hash, s.file_path, s.file_name FROM statements s "
        "WHERE s.id IN (SELECT statement_id FROM transactions WHERE date BETWEEN ?3 AND ?4) "
        "AND s.plugin = ?1 AND s.file_hash <> ?2"));
    TRY(select->bind(1, plugin_file));
    TRY(select->bind(2, hash));
    TRY(select->bind(3, std::string_view(date_text(first->date))));
    TRY(select->bind(4, std::string_view(date_text(last->date))));
    const std::string folders = folders_of(path);
    const auto type = statement_file_type(path);
    while (TRY(select->step())) {
        StoredCandidate candidate{TRY(select->integer(0)), TRY(select->text(1)),
                                  StoredStatementFile{std::string(plugin_file), TRY(select->text(2)), TRY(select->text(3))}};
        if (!candidate.file.file_name.starts_with(sender_prefix) ||
            folders_of(candidate.file.file_path) != folders ||
            statement_file_type(candidate.file.file_path) != type)
            continue;
        candidate.later = saved_later(candidate.file.file_path, path);
        found.push_back(std::move(candidate));
    }
    return found;
}

// The stored statements that are versions of the new one: earlier ones it
// takes the place of, and later ones that take its place.
DbResult<std::vector<StoredCandidate>> versions_of(Connection& connection, std::string_view sender_prefix,
                                                   std::string_view hash, const fs::path& path,
                                                   std::string_view plugin_file, const StatementContent& content) {
    auto near = TRY(stored_near(connection, sender_prefix, hash, path, plugin_file, content));
    std::vector<StoredCandidate> versions;
    if (near.empty()) return versions;
    const VersionRows mine = rows_of(content);
    for (StoredCandidate& candidate : near) {
        const VersionRows theirs = TRY(stored_rows_of(connection, candidate.id));
        if (candidate.later ? takes_place_of(theirs, mine) : takes_place_of(mine, theirs))
            versions.push_back(std::move(candidate));
    }
    return versions;
}

DbResult<void> note_replaced(Connection& connection, std::string_view hash, const StoredStatementFile& file,
                             std::string_view replaced_by) {
    // What was read in place of the earlier file is now read in place of this.
    auto moved = TRY(connection.prepare_cached("UPDATE replaced_statements SET replaced_by = ?2 WHERE replaced_by = ?1"));
    TRY(moved->bind(1, hash));
    TRY(moved->bind(2, replaced_by));
    TRY(moved->run());
    auto note = TRY(connection.prepare_cached(
        "INSERT INTO replaced_statements (file_hash, file_path, file_name, plugin, replaced_by) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(file_hash) DO UPDATE SET file_path = excluded.file_path, "
        "file_name = excluded.file_name, plugin = excluded.plugin, replaced_by = excluded.replaced_by"));
    TRY(note->bind(1, hash));
    TRY(note->bind(2, std::string_view(file.file_path)));
    TRY(note->bind(3, std::string_view(file.file_name)));
    TRY(note->bind(4, std::string_view(file.plugin)));
    TRY(note->bind(5, replaced_by));
    return note->run();
}

// Takes a stored statement out, as a removal does, when one is stored.
DbResult<void> remove_stored(Connection& connection, std::string_view hash) {
    auto select = TRY(connection.prepare_cached("SELECT id FROM statements WHERE file_hash = ?1"));
    TRY(select->bind(1, hash));
    if (!TRY(select->step())) return {};
    const std::int64_t id = TRY(select->integer(0));
    select->reset();
    return delete_statement(connection, id);
}

DbResult<void> forget_replaced(Connection& connection, std::string_view hash) {
    auto forget = TRY(connection.prepare_cached("DELETE FROM replaced_statements WHERE file_hash = ?1"));
    TRY(forget->bind(1, hash));
    return forget->run();
}

// A name as the saver numbers it: the stem without " (n)", and n (1 for a
// name without a number).
struct SavedName {
    std::string_view stem;
    std::string_view extension;
    std::string_view base_stem;
    std::uint64_t number = 1;
};

SavedName saved_name(std::string_view name) {
    SavedName out;
    std::tie(out.stem, out.extension) = split_extension(name);
    out.base_stem = out.stem;
    const auto open = out.stem.rfind(" (");
    if (open == std::string_view::npos || !out.stem.ends_with(')')) return out;
    const std::string_view digits = out.stem.substr(open + 2, out.stem.size() - open - 3);
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || digits.front() == '0' || error != std::errc() || end != digits.data() + digits.size() || n < 2)
        return out;
    out.base_stem = out.stem.substr(0, open);
    out.number = n;
    return out;
}

}  // namespace

bool saved_later(const fs::path& a, const fs::path& b) {
    const std::string name_a = path_text(a.filename()), name_b = path_text(b.filename());
    const SavedName x = saved_name(name_a), y = saved_name(name_b);
    if (x.base_stem == y.base_stem && x.extension == y.extension && x.number != y.number) return x.number > y.number;
    return std::tie(x.stem, x.extension) > std::tie(y.stem, y.extension);
}

DbResult<StoredVersion> store_statement_version(Connection& connection, std::optional<std::string_view> sender_prefix,
                                                std::string_view hash, const fs::path& path,
                                                std::string_view plugin_file, const StatementContent& content,
                                                const RulePlugins& rules) {
    auto unit = TRY(Transaction::begin(connection));
    std::vector<StoredCandidate> versions;
    if (sender_prefix) versions = TRY(versions_of(connection, *sender_prefix, hash, path, plugin_file, content));
    const StoredCandidate* latest = nullptr;
    for (const StoredCandidate& v : versions) {
        if (v.later && (!latest || saved_later(v.file.file_path, latest->file.file_path))) latest = &v;
    }
    StoredVersion out;
    if (latest) {
        const StoredStatementFile mine{std::string(plugin_file), path_text(path), last_component_text(path)};
        TRY(note_replaced(connection, hash, mine, latest->hash));
        TRY(remove_stored(connection, hash));
        out.replaced_by = latest->file.file_name;
    } else {
        out.stored = TRY(store_and_classify(connection, hash, path, plugin_file, content, rules));
        TRY(forget_replaced(connection, hash));
        for (const StoredCandidate& earlier : versions) {
            TRY(note_replaced(connection, earlier.hash, earlier.file, hash));
            TRY(remove_stored(connection, earlier.hash));
        }
    }
    TRY(unit.commit());
    return out;
}

namespace {

constexpr const char* kReplacedFiles =
    "SELECT r.file_hash, r.plugin, r.file_path, r.file_name, r.replaced_by FROM replaced_statements r "
    "JOIN statements s ON s.file_hash = r.replaced_by AND s.plugin = r.plugin";

DbResult<ReplacedStatementFile> read_replaced(const Statement& row) {
    return ReplacedStatementFile{StoredStatementFile{TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3))},
                                 TRY(row.text(4))};
}

}  // namespace

DbResult<std::optional<ReplacedStatementFile>> replaced_statement_file(Connection& connection, std::string_view hash) {
    auto select = TRY(connection.prepare_cached(std::string(kReplacedFiles) + " WHERE r.file_hash = ?1"));
    TRY(select->bind(1, hash));
    if (!TRY(select->step())) return std::optional<ReplacedStatementFile>{};
    return std::optional<ReplacedStatementFile>(TRY(read_replaced(*select)));
}

DbResult<std::unordered_map<std::string, ReplacedStatementFile>> replaced_statement_files(Connection& connection) {
    auto select = TRY(connection.prepare(kReplacedFiles));
    std::unordered_map<std::string, ReplacedStatementFile> files;
    while (TRY(select.step())) files.emplace(TRY(select.text(0)), TRY(read_replaced(select)));
    return files;
}

DbResult<void> update_replaced_path(Connection& connection, std::string_view hash, const fs::path& new_path) {
    return update_file_path(connection,
                            "UPDATE replaced_statements SET file_path = ?2, file_name = ?3 WHERE file_hash = ?1 "
                            "AND (file_path IS NOT ?2 OR file_name IS NOT ?3)",
                            hash, new_path);
}

DbResult<std::vector<Replacement>> list_replacements(Connection& connection) {
    auto select = TRY(connection.prepare(
        "SELECT r.file_path, s.file_path FROM replaced_statements r "
        "JOIN statements s ON s.file_hash = r.replaced_by AND s.plugin = r.plugin"));
    std::vector<Replacement> out;
    while (TRY(select.step())) out.push_back({TRY(select.text(0)), TRY(select.text(1))});
    return out;
}

}  // namespace kz
