#include "store/statement_versions.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>

#include "app/date_text.h"
#include "app/unicode_text.h"
#include "mail/statement_files.h"
#include "reading/statement_document.h"
#include "store/removal.h"
#include "store/row_identity.h"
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
    bool operator==(const RowKey& other) const = default;
};

struct VersionRow {
    RowKey key;
    std::uint64_t seq = 0;
    std::string uuid;
};

// One version as the comparison sees it: the statement being stored, one
// stored, or one replaced earlier, whose rows the store keeps for this.
struct Version {
    std::string hash;
    StoredStatementFile file;
    std::optional<std::int64_t> stored_id;  // set while its rows are stored
    std::string replaced_by;                // of a replaced one
    std::vector<VersionRow> rows;           // by key
    std::vector<std::pair<std::string, std::string>> fields;

    void sort_rows() {
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    }
    // The identity of the statement read for this one's rows.
    const std::string& read_identity() const { return stored_id ? hash : replaced_by; }
};

Version version_of(std::string_view hash, const fs::path& path, std::string_view plugin_file,
                   const StatementContent& content) {
    Version v{std::string(hash), {std::string(plugin_file), path_text(path), last_component_text(path)}};
    for (const StatementRow& r : content.rows) {
        const bool balance = r.row_type == RowType::Balance;
        v.rows.push_back({{balance, date_text(r.date), r.description, balance ? r.balance.value_or(0) : r.amount},
                          r.seq,
                          transaction_uuid(hash, r.seq)});
    }
    v.sort_rows();
    v.fields = content.fields;
    return v;
}

DbResult<void> load_stored_rows(Connection& connection, Version& v) {
    auto select = TRY(connection.prepare_cached(
        "SELECT row_type, date, description, amount, balance, seq, uuid FROM transactions WHERE statement_id = ?1"));
    TRY(select->bind(1, *v.stored_id));
    while (TRY(select->step())) {
        const bool balance = row_type_of_text(TRY(select->text_view(0))) == RowType::Balance;
        const double value = balance ? TRY(select->optional_number(4)).value_or(0) : TRY(select->number(3));
        v.rows.push_back({{balance, TRY(select->text(1)), TRY(select->text(2)), value},
                          static_cast<std::uint64_t>(TRY(select->integer(5))),
                          TRY(select->optional_text(6)).value_or("")});
    }
    v.sort_rows();
    auto fields = TRY(connection.prepare_cached("SELECT name, value FROM statement_fields WHERE statement_id = ?1"));
    TRY(fields->bind(1, *v.stored_id));
    while (TRY(fields->step())) v.fields.emplace_back(TRY(fields->text(0)), TRY(fields->text(1)));
    return {};
}

DbResult<void> load_kept_rows(Connection& connection, Version& v) {
    auto select = TRY(connection.prepare_cached(
        "SELECT row_type, date, description, value, seq, uuid FROM replaced_rows WHERE file_hash = ?1"));
    TRY(select->bind(1, std::string_view(v.hash)));
    while (TRY(select->step())) {
        const bool balance = row_type_of_text(TRY(select->text_view(0))) == RowType::Balance;
        v.rows.push_back({{balance, TRY(select->text(1)), TRY(select->text(2)), TRY(select->number(3))},
                          static_cast<std::uint64_t>(TRY(select->integer(4))),
                          TRY(select->text(5))});
    }
    v.sort_rows();
    auto fields = TRY(connection.prepare_cached("SELECT name, value FROM replaced_fields WHERE file_hash = ?1"));
    TRY(fields->bind(1, std::string_view(v.hash)));
    while (TRY(fields->step())) v.fields.emplace_back(TRY(fields->text(0)), TRY(fields->text(1)));
    return {};
}

// Walks two versions' rows, each row of `b` matching one of `a` at most:
// `both` is called for the pairs, `only_a` for the rows of `a` left over.
template <typename Both, typename OnlyA>
void match_rows(const Version& a, const Version& b, Both both, OnlyA only_a) {
    auto i = a.rows.begin(), j = b.rows.begin();
    while (i != a.rows.end()) {
        if (j == b.rows.end() || i->key < j->key) {
            only_a(*i++);
        } else if (j->key < i->key) {
            ++j;
        } else {
            both(*i++, *j++);
        }
    }
}

std::size_t shared_rows(const Version& a, const Version& b) {
    std::size_t shared = 0;
    match_rows(a, b, [&](const auto&, const auto&) { ++shared; }, [](const auto&) {});
    return shared;
}

std::vector<const VersionRow*> rows_missing(const Version& a, const Version& b) {
    std::vector<const VersionRow*> missing;
    match_rows(a, b, [](const auto&, const auto&) {}, [&](const VersionRow& r) { missing.push_back(&r); });
    return missing;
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
bool numbers_differ(const Version& a, const Version& b) {
    for (const auto& [name, value] : a.fields) {
        if (!is_account_number_name(name)) continue;
        for (const auto& [other_name, other_value] : b.fields) {
            const auto mine = trim_white_space(value), theirs = trim_white_space(other_value);
            if (other_name == name && !mine.empty() && !theirs.empty() && mine != theirs) return true;
        }
    }
    return false;
}

// Whether `a` is a smaller copy of `b`: every transaction of it stands in
// `b`, and so does each balance, unless `b` holds a later balance of the
// same month (an interim statement's balance, which the month's closing one
// follows). Two accounts' balances of one date tell them apart.
bool superseded(const VersionRow& r, const Version& b) {
    return r.key.balance && std::any_of(b.rows.begin(), b.rows.end(), [&](const VersionRow& later) {
               return later.key.balance && later.key.date > r.key.date &&
                      later.key.date.substr(0, 7) == r.key.date.substr(0, 7);
           });
}

bool copy_of(const Version& a, const Version& b) {
    if (a.rows.empty()) return false;
    const auto missing = rows_missing(a, b);
    if (missing.empty()) return a.rows.size() < b.rows.size();
    return std::all_of(missing.begin(), missing.end(), [&](const VersionRow* r) { return superseded(*r, b); });
}

// The rows of `earlier` that `read` drops, its superseded balances left out.
std::vector<const VersionRow*> rows_dropped(const Version& earlier, const Version& read) {
    auto missing = rows_missing(earlier, read);
    std::erase_if(missing, [&](const VersionRow* r) { return superseded(*r, read); });
    return missing;
}

// Most rows of each stand in the other: a correction, or one statement
// made twice. Two accounts' statements of one month share a row or two by
// chance at most.
bool overlap(const Version& a, const Version& b) {
    const std::size_t shared = shared_rows(a, b);
    return 2 * shared > a.rows.size() && 2 * shared > b.rows.size();
}

// The month folder a file lies in, when its name is one ("2026-04").
std::optional<std::string> month_folder(const fs::path& path) {
    const std::string name = path_text(path.parent_path().filename());
    if (name.size() != 7 || name[4] != '-') return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != 4 && (name[i] < '0' || name[i] > '9')) return std::nullopt;
    }
    return name;
}

// A name as the saver numbers it: the stem without " (n)", and n (1 for a
// name without a number).
struct SavedName {
    std::string_view extension;
    std::string_view base_stem;
    std::uint64_t number = 1;
};

SavedName saved_name(std::string_view name) {
    SavedName out;
    std::string_view stem;
    std::tie(stem, out.extension) = split_extension(name);
    out.base_stem = stem;
    const auto open = stem.rfind(" (");
    if (open == std::string_view::npos || !stem.ends_with(')')) return out;
    const std::string_view digits = stem.substr(open + 2, stem.size() - open - 3);
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || digits.front() == '0' || error != std::errc() || end != digits.data() + digits.size() || n < 2)
        return out;
    out.base_stem = stem.substr(0, open);
    out.number = n;
    return out;
}

enum class Relation {
    Unrelated,
    Copy,         // the one is a smaller copy of the other
    Later,        // the other came later and takes its place
    Overlap,      // neither: both are read
};

// What `a` is to `b`, and what `b` is to `a`.
struct Judged {
    Relation a_to_b = Relation::Unrelated;
    Relation b_to_a = Relation::Unrelated;
};

Judged judge(const Version& a, const Version& b) {
    Judged j;
    if (numbers_differ(a, b)) return j;
    if (copy_of(a, b)) {
        j.a_to_b = Relation::Copy;
    } else if (copy_of(b, a)) {
        j.b_to_a = Relation::Copy;
    } else if (overlap(a, b)) {
        if (saved_later(b.file.file_path, a.file.file_path)) {
            j.a_to_b = Relation::Later;
        } else if (saved_later(a.file.file_path, b.file.file_path)) {
            j.b_to_a = Relation::Later;
        } else {
            j.a_to_b = j.b_to_a = Relation::Overlap;
        }
    }
    return j;
}

// The statements of the sender and plugin with a row on a date within the
// new rows' dates, in whatever folder: only such a one can repeat them.
// Stored ones and replaced ones, by identity. The stored ones are found by
// the rows of those dates, of every sender; the replaced ones, of which a
// statement sent again and again leaves many of the same dates, by the
// sender's own.
DbResult<std::vector<Version>> versions_near(Connection& connection, std::string_view sender_prefix,
                                             const Version& mine) {
    std::vector<Version> found;
    if (mine.rows.empty()) return found;
    const auto [first, last] = std::minmax_element(mine.rows.begin(), mine.rows.end(),
                                                   [](const auto& a, const auto& b) { return a.key.date < b.key.date; });
    auto stored = TRY(connection.prepare_cached(
        "SELECT s.id, s.file_hash, s.file_path, s.file_name, '' FROM statements s "
        "WHERE s.id IN (SELECT statement_id FROM transactions WHERE date BETWEEN ?3 AND ?4) "
        "AND s.plugin = ?1 AND s.file_hash <> ?2 AND substr(s.file_name, 1, length(?5)) = ?5"));
    auto kept = TRY(connection.prepare_cached(
        "SELECT NULL, r.file_hash, r.file_path, r.file_name, r.replaced_by FROM replaced_statements r "
        "WHERE r.plugin = ?1 AND r.file_hash <> ?2 AND substr(r.file_name, 1, length(?5)) = ?5 "
        "AND EXISTS (SELECT 1 FROM replaced_rows x WHERE x.file_hash = r.file_hash AND x.date BETWEEN ?3 AND ?4)"));
    for (Statement* select : {&*stored, &*kept}) {
        TRY(select->bind(1, std::string_view(mine.file.plugin)));
        TRY(select->bind(2, std::string_view(mine.hash)));
        TRY(select->bind(3, std::string_view(first->key.date)));
        TRY(select->bind(4, std::string_view(last->key.date)));
        TRY(select->bind(5, sender_prefix));
        while (TRY(select->step())) {
            Version v{TRY(select->text(1)), {mine.file.plugin, TRY(select->text(2)), TRY(select->text(3))}};
            if (!select->is_null(0)) v.stored_id = TRY(select->integer(0));
            v.replaced_by = TRY(select->text(4));
            // A bank that attaches a statement both as PDF and as CSV sends
            // two readings of it, each read as it is.
            if (statement_file_type(v.file.file_path) == statement_file_type(mine.file.file_path))
                found.push_back(std::move(v));
        }
    }
    for (Version& v : found) TRY(v.stored_id ? load_stored_rows(connection, v) : load_kept_rows(connection, v));
    // Which of several a statement gives way to hangs on none of the order
    // the files were read in.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.hash < b.hash; });
    return found;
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

// Notes a version as replaced and keeps its rows, so that statements read
// later are compared with it too, and take its rows' identities over.
DbResult<void> keep_replaced(Connection& connection, const Version& v, std::string_view replaced_by) {
    TRY(note_replaced(connection, v.hash, v.file, replaced_by));
    for (const char* sql : {"DELETE FROM replaced_rows WHERE file_hash = ?1",
                            "DELETE FROM replaced_fields WHERE file_hash = ?1"}) {
        auto clear = TRY(connection.prepare_cached(sql));
        TRY(clear->bind(1, std::string_view(v.hash)));
        TRY(clear->run());
    }
    auto row = TRY(connection.prepare_cached(
        "INSERT INTO replaced_rows (file_hash, seq, row_type, date, description, value, uuid) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    for (const VersionRow& r : v.rows) {
        TRY(row->bind(1, std::string_view(v.hash)));
        TRY(row->bind(2, static_cast<std::int64_t>(r.seq)));
        TRY(row->bind(3, row_type_text(r.key.balance ? RowType::Balance : RowType::Transaction)));
        TRY(row->bind(4, std::string_view(r.key.date)));
        TRY(row->bind(5, std::string_view(r.key.description)));
        TRY(row->bind(6, r.key.value));
        TRY(row->bind(7, std::string_view(r.uuid)));
        TRY(row->run());
    }
    auto field = TRY(connection.prepare_cached("INSERT OR REPLACE INTO replaced_fields VALUES (?1, ?2, ?3)"));
    for (const auto& [name, value] : v.fields) {
        TRY(field->bind(1, std::string_view(v.hash)));
        TRY(field->bind(2, std::string_view(name)));
        TRY(field->bind(3, std::string_view(value)));
        TRY(field->run());
    }
    return {};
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

std::string row_text(const RowKey& key) {
    std::string text = key.balance ? fmt::format("{} {} balance {:.2f}", key.date, key.description, key.value)
                                   : fmt::format("{} {} {:.2f}", key.date, key.description, key.value);
    if (text.size() > kMaxRefusedRowText) text.resize(kMaxRefusedRowText);
    return text;
}

std::string dropped_reason(const Version& earlier) {
    return fmt::format("in {}, which this later copy is read in place of, but not in this one", earlier.file.file_name);
}

std::string shared_reason(const Version& other) {
    return fmt::format("also in {}: neither file holds all the other's rows nor came later by the saver's number or "
                       "month, so both are read and their shared rows are kept once; remove the one that should "
                       "not be read",
                       other.file.file_name);
}

DbResult<std::string> stored_file_name(Connection& connection, std::string_view hash) {
    auto select = TRY(connection.prepare_cached("SELECT file_name FROM statements WHERE file_hash = ?1"));
    TRY(select->bind(1, hash));
    if (!TRY(select->step())) return std::string();
    return TRY(select->text(0));
}

// What a statement being judged is to the versions near it.
struct Judgement {
    const Version* gives_way_to = nullptr;
    Relation gives_way_why = Relation::Unrelated;
    std::vector<std::pair<const Version*, Relation>> losers;  // they give way to it, and why
    std::vector<const Version*> overlaps;                    // stored ones read beside it
};

Judgement judge_all(const Version& mine, const std::vector<Version>& near) {
    Judgement out;
    for (const Version& other : near) {
        const Judged j = judge(mine, other);
        if (j.a_to_b == Relation::Copy || j.a_to_b == Relation::Later) {
            if (!out.gives_way_to) out.gives_way_to = &other, out.gives_way_why = j.a_to_b;
        } else if (j.b_to_a == Relation::Copy || j.b_to_a == Relation::Later) {
            out.losers.emplace_back(&other, j.b_to_a);
        } else if (j.a_to_b == Relation::Overlap && other.stored_id) {
            out.overlaps.push_back(&other);
        }
    }
    return out;
}

// Adds rows to a stored statement's rows not read, with why.
DbResult<void> note_rows(Connection& connection, std::int64_t statement_id, const std::vector<const VersionRow*>& rows,
                         std::string_view reason) {
    auto next = TRY(connection.prepare_cached("SELECT COALESCE(MAX(seq), 0) FROM refused_rows WHERE statement_id = ?1"));
    TRY(next->bind(1, statement_id));
    TRY(next->step());
    std::int64_t seq = TRY(next->integer(0));
    next->reset();
    auto refuse = TRY(connection.prepare_cached("INSERT INTO refused_rows VALUES (?1, ?2, NULL, ?3, ?4)"));
    for (const VersionRow* r : rows) {
        TRY(refuse->bind(1, statement_id));
        TRY(refuse->bind(2, ++seq));
        TRY(refuse->bind(3, std::string_view(row_text(r->key))));
        TRY(refuse->bind(4, reason));
        TRY(refuse->run());
    }
    return {};
}

// The rows of `from` that `to` shares, moved out of the stored statement
// into its rows not read, with why.
DbResult<void> defer_stored_rows(Connection& connection, const Version& from, const Version& to) {
    auto networth = TRY(connection.prepare_cached("DELETE FROM networth WHERE id = ?1"));
    auto remove = TRY(connection.prepare_cached("DELETE FROM transactions WHERE statement_id = ?1 AND seq = ?2"));
    std::vector<const VersionRow*> shared;
    match_rows(from, to, [&](const VersionRow& r, const VersionRow&) { shared.push_back(&r); }, [](const auto&) {});
    for (const VersionRow* r : shared) {
        TRY(networth->bind(1, std::string_view(r->uuid)));
        TRY(networth->run());
        TRY(remove->bind(1, *from.stored_id));
        TRY(remove->bind(2, static_cast<std::int64_t>(r->seq)));
        TRY(remove->run());
    }
    return note_rows(connection, *from.stored_id, shared, shared_reason(to));
}

// In use by another statement than `hash`, whose rows are stored anew.
DbResult<bool> identity_in_use(Connection& connection, std::string_view uuid, std::string_view hash) {
    auto select = TRY(connection.prepare_cached(
        "SELECT 1 FROM transactions t JOIN statements s ON s.id = t.statement_id WHERE t.uuid = ?1 AND s.file_hash <> ?2"));
    TRY(select->bind(1, uuid));
    TRY(select->bind(2, hash));
    const bool used = TRY(select->step());
    select->reset();
    return used;
}

// The identities the new statement's rows take over: a row that stands
// unchanged in a version it is read in place of keeps that row's identity,
// so the ledger sees only what changed.
DbResult<CarriedRowIds> carried_ids(Connection& connection, const Version& mine, const Judgement& judged) {
    CarriedRowIds carried;
    std::set<std::string> taken;
    for (const auto& [loser, why] : judged.losers) {
        std::vector<std::pair<const VersionRow*, const VersionRow*>> pairs;
        match_rows(mine, *loser, [&](const VersionRow& a, const VersionRow& b) { pairs.emplace_back(&a, &b); },
                   [](const auto&) {});
        for (const auto& [a, b] : pairs) {
            if (carried.contains(a->seq) || b->uuid.empty() || taken.contains(b->uuid)) continue;
            if (TRY(identity_in_use(connection, b->uuid, mine.hash))) continue;
            carried.emplace(a->seq, b->uuid);
            taken.insert(b->uuid);
        }
    }
    return carried;
}

// Puts a judged statement in its place: read, or noted as replaced; the
// stored versions that give way to it are taken out, and the rows shared
// with one read beside it are kept once. `content` is what is to be stored
// when it is read; none for one already stored.
DbResult<StoredVersion> settle(Connection& connection, const Version& mine, const Judgement& judged,
                               const StatementContent* content, const RulePlugins* rules) {
    StoredVersion out;
    if (judged.gives_way_to) {
        const Version& read = *judged.gives_way_to;
        const std::string target = read.read_identity();
        // Come after the one that takes its place, it names the rows it loses there.
        if (judged.gives_way_why == Relation::Later && read.stored_id) {
            const std::string reason = dropped_reason(mine);
            auto clear = TRY(connection.prepare_cached("DELETE FROM refused_rows WHERE statement_id = ?1 AND reason = ?2"));
            TRY(clear->bind(1, *read.stored_id));
            TRY(clear->bind(2, std::string_view(reason)));
            TRY(clear->run());
            TRY(note_rows(connection, *read.stored_id, rows_dropped(mine, read), reason));
        }
        TRY(keep_replaced(connection, mine, target));
        TRY(remove_stored(connection, mine.hash));
        for (const auto& [loser, why] : judged.losers) {
            if (!loser->stored_id) continue;
            TRY(keep_replaced(connection, *loser, target));
            TRY(remove_stored(connection, loser->hash));
            out.displaced.push_back(loser->hash);
        }
        out.replaced_by = TRY(stored_file_name(connection, target));
        return out;
    }
    for (const auto& [loser, why] : judged.losers) {
        if (!loser->stored_id) continue;
        TRY(keep_replaced(connection, *loser, mine.hash));
        TRY(remove_stored(connection, loser->hash));
        out.displaced.push_back(loser->hash);
    }
    std::vector<RefusedRow> notes;
    for (const auto& [loser, why] : judged.losers) {
        if (why != Relation::Later) continue;
        for (const VersionRow* r : rows_dropped(*loser, mine)) notes.push_back({std::nullopt, row_text(r->key), dropped_reason(*loser)});
    }
    // Of two read side by side, the one of the greater identity leaves
    // their shared rows to the other, whichever came first.
    std::set<std::uint64_t> deferred;
    for (const Version* other : judged.overlaps) {
        if (mine.hash < other->hash) {
            TRY(defer_stored_rows(connection, *other, mine));
            continue;
        }
        const std::string reason = shared_reason(*other);
        match_rows(mine, *other, [&](const VersionRow& r, const VersionRow&) {
            if (deferred.insert(r.seq).second) notes.push_back({std::nullopt, row_text(r.key), reason});
        }, [](const auto&) {});
    }
    if (!content) {
        // Stored already: its shared rows are left to the other as a new one's would be.
        for (const Version* other : judged.overlaps) {
            if (mine.hash > other->hash) TRY(defer_stored_rows(connection, mine, *other));
        }
        return out;
    }
    StatementContent kept = *content;
    std::erase_if(kept.rows, [&](const StatementRow& r) { return deferred.contains(r.seq); });
    kept.refused.insert(kept.refused.end(), notes.begin(), notes.end());
    const CarriedRowIds carried = TRY(carried_ids(connection, mine, judged));
    out.stored = TRY(store_and_classify(connection, mine.hash, mine.file.file_path, mine.file.plugin, kept, *rules, carried));
    TRY(forget_replaced(connection, mine.hash));
    return out;
}

}  // namespace

bool saved_later(const fs::path& a, const fs::path& b) {
    // The saver files a statement under the month it came in.
    const auto month_a = month_folder(a), month_b = month_folder(b);
    if (month_a && month_b && *month_a != *month_b) return *month_a > *month_b;
    if (a.parent_path() != b.parent_path()) return false;
    const std::string name_a = path_text(a.filename()), name_b = path_text(b.filename());
    const SavedName x = saved_name(name_a), y = saved_name(name_b);
    return x.base_stem == y.base_stem && x.extension == y.extension && x.number > y.number;
}

DbResult<StoredVersion> store_statement_version(Connection& connection, std::optional<std::string_view> sender_prefix,
                                                std::string_view hash, const fs::path& path,
                                                std::string_view plugin_file, const StatementContent& content,
                                                const RulePlugins& rules) {
    auto unit = TRY(Transaction::begin(connection));
    const Version mine = version_of(hash, path, plugin_file, content);
    std::vector<Version> near;
    if (sender_prefix) near = TRY(versions_near(connection, *sender_prefix, mine));
    const StoredVersion out = TRY(settle(connection, mine, judge_all(mine, near), &content, &rules));
    TRY(unit.commit());
    return out;
}

namespace {

// The sender prefix a stored name begins with: "{label} - {institution} - ".
std::optional<std::string_view> stored_prefix(std::string_view name) {
    const auto first = name.find(" - ");
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = name.find(" - ", first + 3);
    if (second == std::string_view::npos) return std::nullopt;
    return name.substr(0, second + 3);
}

}  // namespace

DbResult<void> judge_stored_versions(Connection& connection) {
    auto unit = TRY(Transaction::begin(connection));
    // Notes made by names and the order of reading: their files are judged
    // again by what they hold when next read.
    TRY(connection.execute_batch("DELETE FROM replaced_statements"));
    std::vector<Version> stored;
    {
        auto select = TRY(connection.prepare(
            "SELECT id, file_hash, plugin, file_path, file_name FROM statements ORDER BY file_hash"));
        while (TRY(select.step())) {
            Version v{TRY(select.text(1)), {TRY(select.text(2)), TRY(select.text(3)), TRY(select.text(4))}};
            v.stored_id = TRY(select.integer(0));
            stored.push_back(std::move(v));
        }
    }
    for (Version& mine : stored) {
        const auto prefix = stored_prefix(mine.file.file_name);
        if (!prefix) continue;
        auto still = TRY(connection.prepare_cached("SELECT 1 FROM statements WHERE id = ?1"));
        TRY(still->bind(1, *mine.stored_id));
        if (!TRY(still->step())) continue;  // it gave way to one judged before it
        still->reset();
        TRY(load_stored_rows(connection, mine));
        const auto near = TRY(versions_near(connection, *prefix, mine));
        TRY(settle(connection, mine, judge_all(mine, near), nullptr, nullptr));
    }
    return unit.commit();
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
