#include "store/backups.h"

#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "app/percent_decode.h"
#include "store/local_time.h"
#include "store/path_within.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupSuffix = ".sqlite";
constexpr std::size_t kTimeLength = 19;  // "%Y-%m-%d %H-%M-%S"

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

std::optional<DbBackup> backup_of_entry(const fs::path& entry) {
    const std::string name = to_valid_utf8(entry.filename().native());
    if (!name.ends_with(kBackupSuffix) || name.size() < kTimeLength + kBackupSuffix.size())
        return std::nullopt;
    for (const std::size_t boundary : {10u, 11u, 19u}) {
        if (!is_char_boundary(name, boundary)) return std::nullopt;
    }
    std::string clock = name.substr(11, 8);
    std::replace(clock.begin(), clock.end(), '-', ':');
    struct stat info {};
    const std::uint64_t size =
        ::lstat(entry.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return DbBackup{
        .path = path_text(entry),
        .when = name.substr(0, 10) + " " + clock,
        .reason = trim_white_space(std::string_view(name).substr(
            kTimeLength, name.size() - kTimeLength - kBackupSuffix.size())),
        .size = size,
    };
}

bool anything_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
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

void prune_backups(const fs::path& database_path, const std::optional<fs::path>& spared) {
    const auto backups = list_database_backups(database_path);
    for (std::size_t i = kBackupsKept; i < backups.size(); ++i) {
        const fs::path path(backups[i].path);
        if (spared && same_file(path, *spared)) continue;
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
    std::error_code ignored;  // VACUUM INTO reports a folder that is not there
    fs::create_directories(folder, ignored);
    const fs::path target = free_backup_name(folder, reason);
    auto vacuum = TRY(connection.prepare("VACUUM INTO ?1"));
    TRY(vacuum.bind(1, std::string_view(sqlite_file_name(target))));
    TRY(vacuum.run());
    prune_backups(database_path, spared);
    return target;
}

std::vector<DbBackup> list_database_backups(const fs::path& database_path) {
    std::vector<DbBackup> backups;
    std::error_code ec;
    fs::directory_iterator it(backup_folder_of(database_path), ec);
    if (ec) return backups;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (auto backup = backup_of_entry(it->path())) backups.push_back(std::move(*backup));
    }
    std::stable_sort(backups.begin(), backups.end(), [](const DbBackup& a, const DbBackup& b) {
        if (a.when != b.when) return a.when > b.when;
        return a.path > b.path;
    });
    return backups;
}

DbResult<fs::path> restore_database(const fs::path& database_path, const fs::path& chosen) {
    if (!is_regular_backup_file(chosen, backup_folder_of(database_path)))
        return std::unexpected(invalid_path(chosen));
    std::error_code ec;
    const fs::path source_path = fs::canonical(chosen, ec);
    if (ec) return std::unexpected(invalid_path(chosen));

    auto source = TRY(Connection::open_read_only(source_path));
    auto live = TRY(Connection::open(database_path));
    TRY(live.set_busy_timeout(10'000));
    const fs::path safety = TRY(backup_database(live, database_path, "before restore", source_path));
    TRY(copy_database_into(source, live));
    return safety;
}

}  // namespace kz
