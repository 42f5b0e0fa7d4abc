#include "kvr/table_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>

#include "app/atomic_file.h"
#include "app/own_files.h"
#include "app/regular_file.h"
#include "kvr/data_folder.h"
#include "kvr/table_swap.h"
#include "store/database.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxJournalBytes = 1 << 20;

// One table of a set as the journal names it: file names in the data folder.
struct JournalEntry {
    std::string target;
    std::string temporary;
    std::optional<std::string> previous;  // the copy of the replaced file; none: there was no file
    std::string written;                  // the fingerprint of the new file
};

fs::path journal_path(const fs::path& folder) { return folder / kKvrJournalName; }

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

std::string journal_text(const std::vector<JournalEntry>& entries) {
    nlohmann::json tables = nlohmann::json::array();
    for (const auto& e : entries) {
        tables.push_back({{"target", e.target},
                          {"temporary", e.temporary},
                          {"previous", e.previous ? nlohmann::json(*e.previous) : nlohmann::json(nullptr)},
                          {"written", e.written}});
    }
    return nlohmann::json{{"tables", tables}}.dump();
}

// A bare file name: the journal lies in a folder others write too, and must
// never lead this program to a file outside it.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The data set of a table file this program writes: "income_x.csv" gives "_x".
std::optional<std::string> table_suffix(std::string_view name) {
    if (!name.ends_with(".csv")) return std::nullopt;
    for (std::string_view table : kKvrTables) {
        if (name.size() > table.size() + 4 && name.starts_with(table) && name[table.size()] == '_') {
            return std::string(name.substr(table.size(), name.size() - table.size() - 4));
        }
    }
    return std::nullopt;
}

// Only tables of one data set, each with a temporary and a copy named as
// this program names them beside it: a journal naming anything else (a
// user's file, another table as a temporary) is not this program's.
bool names_only_own_files(const std::vector<JournalEntry>& entries) {
    std::optional<std::string> suffix;
    for (const auto& e : entries) {
        const auto own = table_suffix(e.target);
        if (!own || (suffix && *own != *suffix)) return false;
        suffix = own;
        if (!is_temporary_of(e.temporary, "." + e.target + ".tmp")) return false;
        if (e.previous && !is_temporary_of(*e.previous, "." + e.target + ".was.tmp")) return false;
    }
    return true;
}

Result<std::vector<JournalEntry>> read_journal(const fs::path& path, std::string_view text) {
    const auto refused = [&path] {
        return AppError::invalid("{}: the record of an unfinished write to Kavero's folder does not read; remove it "
                                 "once the tables are checked",
                                 path_text(path));
    };
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("tables") || !json["tables"].is_array()) {
        return std::unexpected(refused());
    }
    std::vector<JournalEntry> entries;
    for (const auto& t : json["tables"]) {
        if (!t.is_object() || !t.value("target", nlohmann::json()).is_string() ||
            !t.value("temporary", nlohmann::json()).is_string() || !t.value("written", nlohmann::json()).is_string()) {
            return std::unexpected(refused());
        }
        JournalEntry e{t["target"], t["temporary"], std::nullopt, t["written"]};
        if (t.contains("previous") && t["previous"].is_string()) e.previous = t["previous"].get<std::string>();
        if (!is_plain_name(e.target) || !is_plain_name(e.temporary) || (e.previous && !is_plain_name(*e.previous))) {
            return std::unexpected(refused());
        }
        entries.push_back(std::move(e));
    }
    if (!names_only_own_files(entries)) return std::unexpected(refused());
    return entries;
}

// How far one table of the set got, told by what its temporary name holds:
// the new file until it is put in place; nothing once it was renamed, or
// exchanged and what came out removed; what came out of the exchange while
// that is there.
enum class Stage {
    Waiting,         // the target is as before
    Installed,       // the new file is in place; the copy holds what it replaced
    CameOutAsRead,   // the new file is in place; what came out is what was read
    CameOutChanged,  // the new file is in place; what came out is a later save, not yet put back
};

Result<Stage> stage_of(const fs::path& folder, const JournalEntry& e) {
    const auto held = TRY(read_table_bytes(folder / e.temporary));
    if (!held) return Stage::Installed;
    const std::string fingerprint = fingerprint_of(*held);
    if (fingerprint == e.written) return Stage::Waiting;
    if (!e.previous) return Stage::CameOutChanged;
    const auto read = TRY(read_table_bytes(folder / *e.previous));
    return read && fingerprint_of(*read) == fingerprint ? Stage::CameOutAsRead : Stage::CameOutChanged;
}

// Puts every table of the set back as it was, in an order that a second cut
// cannot confuse: while any new file still waits under its temporary name
// the set reads as unfinished, so those go last, after the tables are
// restored; a table whose exchange is undone gets its new file back under
// that name. Each goes back only while its target still holds what this
// program wrote (checked as the install checks, table_swap.h): one that
// holds anything else was saved by Kavero since, is left as Kavero saved
// it, and the answer names it.
Result<std::vector<std::string>> undo_set(const fs::path& folder, const std::vector<JournalEntry>& entries) {
    std::vector<std::string> kept;
    for (const auto& e : entries) {
        const fs::path target = folder / e.target;
        const auto ours = [&](const std::optional<std::string>& bytes) {
            return bytes && fingerprint_of(*bytes) == e.written;
        };
        const auto ours_or_none = [&](const std::optional<std::string>& bytes) { return !bytes || ours(bytes); };
        const Stage stage = TRY(stage_of(folder, e));
        bool back = true;
        if (stage == Stage::Waiting) continue;
        if (stage != Stage::Installed) {
            // What came out goes back in, and the new file waits again.
            back = TRY(swap_in_if(folder / e.temporary, target, ours_or_none));
        } else if (e.previous) {
            if (!exists_here(folder / *e.previous)) continue;
            back = TRY(swap_in_if(folder / *e.previous, target, ours_or_none));
            // The new file came out under the copy's name: gone, so that
            // a second cut finds this table done.
            if (back) remove_quietly(folder / *e.previous);
        } else {
            // There was no file before: the new one goes, unless something else took its place.
            (void)TRY(remove_if(target, ours));
        }
        if (!back) kept.push_back(e.target);
    }
    for (const auto& e : entries) {
        if (e.previous) remove_quietly(folder / *e.previous);
    }
    for (const auto& e : entries) remove_quietly(folder / e.temporary);
    remove_quietly(journal_path(folder));
    sync_folder(folder);
    return kept;
}

// What the user is told of an undo that kept Kavero's own later saves.
std::optional<std::string> kept_notice(const std::vector<std::string>& kept) {
    if (kept.empty()) return std::nullopt;
    std::string names;
    for (const auto& name : kept) names += (names.empty() ? "" : ", ") + name;
    return fmt::format(
        "A write of this program to Kavero's data folder was cut off and has been undone: {} changed in Kavero "
        "since, and was left as Kavero saved it; the other tables of that write were put back.",
        names);
}

// Every table was put in place: only the copies, what came out of the
// exchanges and the journal are left to go.
void clear_finished_set(const fs::path& folder, const std::vector<JournalEntry>& entries) {
    for (const auto& e : entries) {
        if (e.previous) remove_quietly(folder / *e.previous);
        remove_quietly(folder / e.temporary);
    }
    sync_folder(folder);
    remove_quietly(journal_path(folder));
    sync_folder(folder);
}

Result<bool> set_is_complete(const fs::path& folder, const std::vector<JournalEntry>& entries) {
    for (const auto& e : entries) {
        const Stage stage = TRY(stage_of(folder, e));
        if (stage != Stage::Installed && stage != Stage::CameOutAsRead) return false;
    }
    return true;
}

void remove_all(const std::vector<JournalEntry>& entries, const fs::path& folder) {
    for (const auto& e : entries) {
        remove_quietly(folder / e.temporary);
        if (e.previous) remove_quietly(folder / *e.previous);
    }
}

// The new file and the copy of the one it replaces, both beside the target,
// their locks added to `held` for as long as the set is in flight.
Result<JournalEntry> prepare(const TableChange& change, const ChangedRefusal& changed, std::vector<OwnedFd>& held) {
    if (change.bytes.size() > kMaxKvrFileBytes) {
        return std::unexpected(AppError::invalid("Kavero's {} table would be larger than {} MiB; nothing was saved",
                                                 change.table, kMaxKvrFileBytes >> 20));
    }
    // The new file and the copy take the access of the file they stand for.
    const auto access = access_of(change.target);
    const auto old = TRY(read_table_bytes(change.target));
    if (!is_as_loaded(old, change.expected_hash)) return std::unexpected(changed(change.table));
    auto prepared = TRY(write_temporary_bytes(change.target, change.bytes, access));
    JournalEntry entry{change.target.filename(), prepared.temporary.filename(), std::nullopt,
                       fingerprint_of(change.bytes)};
    if (old) {
        const fs::path stem = change.target.parent_path() / ("." + change.target.filename().string() + ".was.tmp");
        auto copy = write_shared_temporary(stem, *old, access);
        if (!copy) {
            remove_quietly(prepared.temporary);
            return std::unexpected(AppError::invalid(path_error_text(stem, copy.error().io_code())));
        }
        entry.previous = copy->path.filename();
        held.push_back(std::move(copy->lock));
    }
    held.push_back(std::move(prepared.lock));
    return entry;
}

}  // namespace

Result<void> replace_tables(const fs::path& folder, const std::vector<TableChange>& changes,
                            const ChangedRefusal& changed, const TableInstaller& install) {
    std::vector<OwnedFd> held;  // until the set is installed or undone
    std::vector<JournalEntry> entries;
    for (const TableChange& change : changes) {
        auto entry = prepare(change, changed, held);
        if (!entry) {
            remove_all(entries, folder);
            return std::unexpected(entry.error());
        }
        entries.push_back(std::move(*entry));
    }
    if (entries.empty()) return {};
    const fs::path journal = journal_path(folder);
    // Whoever else writes the folder must be able to read it to undo the set.
    if (auto recorded = write_file_into(journal, journal_text(entries), std::nullopt); !recorded) {
        remove_all(entries, folder);
        return std::unexpected(AppError::invalid(path_error_text(journal, recorded.error().io_code())));
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Kavero or a sync tool may have saved the file since it was read:
        // the install itself checks what it replaced.
        Result<void> done;
        const auto installed = install({changes[k].target, folder / entries[k].temporary, {}}, changes[k].expected_hash);
        if (!installed) done = std::unexpected(installed.error());
        else if (!*installed) done = std::unexpected(changed(changes[k].table));
        if (!done) {
            // Should the undo fail too, the journal stays for the next command.
            (void)undo_set(folder, entries);
            return std::unexpected(done.error());
        }
    }
    clear_finished_set(folder, entries);
    return {};
}

Result<std::optional<std::string>> finish_unfinished_table_set(const fs::path& folder) {
    const fs::path journal = journal_path(folder);
    auto text = read_regular_file(journal, kMaxJournalBytes);
    if (!text) {
        if (text.error().io_code() == std::errc::no_such_file_or_directory) return std::nullopt;
        return std::unexpected(AppError::invalid("{} {}", path_text(journal), text.error().text()));
    }
    const auto entries = TRY(read_journal(journal, *text));
    if (TRY(set_is_complete(folder, entries))) {
        clear_finished_set(folder, entries);
        return std::nullopt;
    }
    return kept_notice(TRY(undo_set(folder, entries)));
}

}  // namespace kz
