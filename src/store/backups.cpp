#include "store/backups.h"

#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <csignal>
#include <system_error>

#include "app/atomic_file.h"
#include "app/owned_fd.h"
#include "app/percent_decode.h"
#include "app/private_folders.h"
#include "store/local_time.h"
#include "store/path_within.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupSuffix = ".sqlite";
constexpr std::size_t kTimeLength = 19;  // "%Y-%m-%d %H-%M-%S"
// A backup is written as "{name}.partial-{pid}" and only then given its name,
// so no listing ever shows a half-written copy.
constexpr std::string_view kPartialMarker = ".sqlite.partial-";

bool keeps_in_file_name(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER: return true;
        default: return c == '-' || c == ' ';
    }
}

// Splits valid UTF-8 into characters; each byte of an ill-formed sequence
// counts as a character of its own.
template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const gunichar c = g_utf8_get_char_validated(text.data() + i,
                                                     static_cast<gssize>(text.size() - i));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            visit(std::string_view(text.data() + i, 1), std::optional<gunichar>{});
            ++i;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(
            g_utf8_next_char(text.data() + i) - (text.data() + i));
        visit(text.substr(i, length), std::optional<gunichar>(c));
        i += length;
    }
}

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0, end = 0;
    bool seen = false;
    std::size_t offset = 0;
    for_each_char(text, [&](std::string_view bytes, std::optional<gunichar> c) {
        const bool space = c && g_unichar_isspace(*c);
        if (!space) {
            if (!seen) begin = offset;
            seen = true;
            end = offset + bytes.size();
        }
        offset += bytes.size();
    });
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool is_char_boundary(std::string_view text, std::size_t index) {
    return index >= text.size() || (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
}

bool anything_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A backup as listed, with the instant its copy was made.
struct ListedBackup {
    DbBackup backup;
    std::time_t made = 0;
};

// The name holds the local time of the copy, which the clock shows twice in
// the hour repeated when summer time ends; the modification time, set as the
// copy was written, tells which of the two it was. The name comes first
// because a copied folder's files may all carry the time of copying. A name
// this zone's clock never showed has only the modification time to go by.
std::time_t made_at(std::string_view when, std::time_t modified) {
    const std::vector<std::time_t> instants = instants_of_local_time(when);
    if (instants.empty()) return modified;
    return *std::min_element(instants.begin(), instants.end(), [&](std::time_t a, std::time_t b) {
        return std::llabs(static_cast<long long>(a - modified)) < std::llabs(static_cast<long long>(b - modified));
    });
}

std::optional<ListedBackup> backup_of_entry(const fs::path& entry) {
    const std::string name = to_valid_utf8(entry.filename().native());
    if (!name.ends_with(kBackupSuffix) || name.size() < kTimeLength + kBackupSuffix.size())
        return std::nullopt;
    // A copy whose journal lies beside it was cut short while being written.
    if (anything_at(entry.native() + "-journal")) return std::nullopt;
    for (const std::size_t boundary : {10u, 11u, 19u}) {
        if (!is_char_boundary(name, boundary)) return std::nullopt;
    }
    std::string clock = name.substr(11, 8);
    std::replace(clock.begin(), clock.end(), '-', ':');
    struct stat info {};
    const bool stated = ::lstat(entry.c_str(), &info) == 0;
    ListedBackup listed{.backup = DbBackup{
                            .path = path_text(entry),
                            .when = name.substr(0, 10) + " " + clock,
                            .reason = trim_white_space(std::string_view(name).substr(
                                kTimeLength, name.size() - kTimeLength - kBackupSuffix.size())),
                            .size = stated ? static_cast<std::uint64_t>(info.st_size) : 0,
                        }};
    listed.made = made_at(listed.backup.when, stated ? info.st_mtime : 0);
    return listed;
}

// The counter of a name "{time} {reason} ({n}).sqlite"; 1 for a name without one.
std::uint64_t name_counter(std::string_view path) {
    if (!path.ends_with(")" + std::string(kBackupSuffix))) return 1;
    const std::string_view stem = path.substr(0, path.size() - kBackupSuffix.size() - 1);
    const auto open = stem.rfind(" (");
    if (open == std::string_view::npos) return 1;
    const std::string_view digits = stem.substr(open + 2);
    std::uint64_t counter = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), counter);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || counter < 2) return 1;
    return counter;
}

fs::path free_backup_name(const fs::path& folder, std::string_view reason) {
    const std::string stem =
        fmt::format("{} {}", local_time_text("%Y-%m-%d %H-%M-%S"), backup_reason_chars(reason));
    fs::path candidate = folder / (stem + ".sqlite");
    for (int counter = 2; anything_at(candidate); ++counter)
        candidate = folder / fmt::format("{} ({}).sqlite", stem, counter);
    return candidate;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

void prune_backups(const fs::path& database_path, const fs::path& taken, const std::optional<fs::path>& spared) {
    const auto backups = list_database_backups(database_path);
    for (std::size_t i = kBackupsKept; i < backups.size(); ++i) {
        const fs::path path(backups[i].path);
        if (same_file(path, taken) || (spared && same_file(path, *spared))) continue;
        ::unlink(path.c_str());  // a file that cannot go stays until the next backup
    }
}

DbError invalid_path(const fs::path& path) {
    return DbError{SQLITE_MISUSE, fmt::format("Invalid path: {}", path_text(path))};
}

bool is_regular_backup_file(const fs::path& chosen, const fs::path& folder) {
    std::error_code ec;
    return lies_within(chosen, folder) && fs::is_regular_file(fs::canonical(chosen, ec)) && !ec;
}

// Copies every page of `source` into `target` while holding the target's
// write lock, so other connections see the old database or the new one,
// never a mixture; the target's busy timeout covers a writer in progress.
DbResult<void> copy_database_into(Connection& source, Connection& target) {
    sqlite3_backup* copy = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!copy) return std::unexpected(target.last_error());
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        // The target connection's message names the failure of either side.
        DbError error = target.last_error();
        if (error.message.empty() || error.message == "not an error")
            error = source.last_error();
        if (error.message.empty() || error.message == "not an error")
            error = DbError{stepped, sqlite3_errstr(stepped)};
        return std::unexpected(error);
    }
    return {};
}

// The database's pages copied by SQLite's backup interface into a new file:
// a copy of the pages costs about half of VACUUM INTO, which rebuilds every
// table and index. The copied header carries the source's write-ahead-log
// mode; switching the copy to a rollback journal leaves a backup of one file.
DbResult<void> copy_into_new_file(Connection& source, const fs::path& path) {
    // Inside a transaction the source's pages may hold writes not yet
    // committed, which a backup must never contain.
    if (source.in_transaction())
        return std::unexpected(DbError{SQLITE_ERROR, "cannot back up from within a transaction"});
    auto target = TRY(Connection::open(path));
    // publish_partial syncs the whole copy once it is complete.
    TRY(target.execute_batch("PRAGMA synchronous = OFF"));
    TRY(copy_database_into(source, target));
    return target.execute_batch("PRAGMA journal_mode = DELETE");
}

// Partial copies of processes that are gone (killed while backing up) are
// removed with their journals; those of running processes are left alone.
void remove_abandoned_partials(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const auto marker = name.find(kPartialMarker);
        if (marker == std::string::npos) continue;
        const std::string pid_text = name.substr(marker + kPartialMarker.size());
        const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) ::unlink(it->path().c_str());
    }
}

// Syncs the finished copy and gives it a free backup name without ever
// replacing a file: a name taken meanwhile moves on to the next counter.
DbResult<fs::path> publish_partial(const fs::path& partial, const fs::path& folder, std::string_view reason) {
    const auto failed = [&](const std::string& text) -> DbResult<fs::path> {
        ::unlink(partial.c_str());
        return std::unexpected(DbError{SQLITE_IOERR, text});
    };
    // A backup whose bytes did not reach the disk is no backup: the step it
    // guards must not go on.
    const OwnedFd copy(::open(partial.c_str(), O_RDONLY | O_CLOEXEC));
    if (copy.get() < 0 || ::fsync(copy.get()) != 0) return failed(std::generic_category().message(errno));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path target = free_backup_name(folder, reason);
        if (::link(partial.c_str(), target.c_str()) == 0) {
            ::unlink(partial.c_str());
            if (auto synced = sync_folder(folder); !synced) return std::unexpected(DbError{SQLITE_IOERR, synced.error().text()});
            return target;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    ::unlink(partial.c_str());
    return std::unexpected(DbError{SQLITE_CANTOPEN, std::generic_category().message(error)});
}


// A restore replaces everything, so the chosen file must be a whole database
// of this program: one cut short, emptied or damaged is refused before the
// live database is touched. The engine's own error (a file that is no
// database at all) is passed on as it stands.
DbResult<void> check_backup_is_whole(Connection& source, const fs::path& chosen) {
    auto tables = TRY(source.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('statements', 'transactions')"));
    if (!TRY(tables.step()) || TRY(tables.integer(0)) != 2) {
        return std::unexpected(DbError{SQLITE_CORRUPT, fmt::format("{} holds no statements of this program; "
                                                                   "choose another backup",
                                                                   path_text(chosen.filename()))});
    }
    auto check = TRY(source.prepare("PRAGMA integrity_check(1)"));
    const std::string verdict = TRY(check.step()) ? TRY(check.text(0)) : std::string("no answer");
    if (verdict != "ok") {
        return std::unexpected(DbError{SQLITE_CORRUPT, fmt::format("{} is damaged ({}); choose another backup",
                                                                   path_text(chosen.filename()), verdict)});
    }
    return {};
}

}  // namespace

fs::path backup_folder_of(const fs::path& database_path) {
    return database_path.has_parent_path() ? database_path.parent_path() / ".db-backups"
                                           : fs::path(".db-backups");
}

std::string backup_reason_chars(std::string_view reason) {
    std::string out;
    out.reserve(reason.size());
    for_each_char(reason, [&](std::string_view bytes, std::optional<gunichar> c) {
        if (c && keeps_in_file_name(*c)) {
            out.append(bytes);
        } else {
            out.push_back('_');
        }
    });
    return out;
}

DbResult<fs::path> backup_database(Connection& connection, const fs::path& database_path,
                                   std::string_view reason, const std::optional<fs::path>& spared) {
    const fs::path folder = backup_folder_of(database_path);
    std::error_code ignored;  // opening the copy reports a folder that is not there
    create_private_directories(folder, ignored);
    remove_abandoned_partials(folder);
    static std::atomic<unsigned> partials{0};
    const fs::path partial =
        fmt::format("{}.partial-{}-{}", free_backup_name(folder, reason).native(), ::getpid(), ++partials);
    ::unlink(partial.c_str());
    if (auto written = copy_into_new_file(connection, partial); !written) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((partial.native() + suffix).c_str());
        return std::unexpected(written.error());
    }
    auto target = publish_partial(partial, folder, reason);
    if (!target) return std::unexpected(target.error());
    prune_backups(database_path, *target, spared);
    return *target;
}

std::vector<DbBackup> list_database_backups(const fs::path& database_path) {
    std::vector<ListedBackup> listed;
    std::error_code ec;
    fs::directory_iterator it(backup_folder_of(database_path), ec);
    if (!ec) {
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (auto backup = backup_of_entry(it->path())) listed.push_back(std::move(*backup));
        }
    }
    // Within one second the counter tells the order: "(10)" came after "(9)",
    // and the name without a counter came first.
    std::stable_sort(listed.begin(), listed.end(), [](const ListedBackup& a, const ListedBackup& b) {
        if (a.made != b.made) return a.made > b.made;
        const auto ca = name_counter(a.backup.path), cb = name_counter(b.backup.path);
        if (ca != cb) return ca > cb;
        return a.backup.path > b.backup.path;
    });
    std::vector<DbBackup> backups;
    backups.reserve(listed.size());
    for (auto& l : listed) backups.push_back(std::move(l.backup));
    return backups;
}

DbResult<fs::path> restore_database(const fs::path& database_path, const fs::path& chosen) {
    if (!is_regular_backup_file(chosen, backup_folder_of(database_path)))
        return std::unexpected(invalid_path(chosen));
    std::error_code ec;
    const fs::path source_path = fs::canonical(chosen, ec);
    if (ec) return std::unexpected(invalid_path(chosen));

    auto source = TRY(Connection::open_read_only(source_path));
    TRY(check_backup_is_whole(source, chosen));
    auto live = TRY(Connection::open(database_path));
    TRY(live.set_busy_timeout(10'000));
    const fs::path safety = TRY(backup_database(live, database_path, "before restore", source_path));
    const auto writer = lock_database_writers();
    TRY(copy_database_into(source, live));
    return safety;
}

}  // namespace kz
