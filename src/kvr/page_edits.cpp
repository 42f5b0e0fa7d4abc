/*
 * Takes table edits from JSON to files in Kavero's folder. Each write is compared with the file on
 * disk, then a backup is made if one is due, and only then are the tables replaced together, each
 * tied to the fingerprint of the bytes that were compared. write_kvr_tables wraps this with the
 * opened folder, decides from the mark of the last backup whether a new one is due, and reads the
 * tables again for the answer. The JSON reader and writer for a single edit are here too.
 */
#include "kvr/page_edits.h"

#include <algorithm>

#include "app/unicode_text.h"
#include "kvr/backups.h"
#include "kvr/folder_lock.h"
#include "kvr/table_set.h"
#include "store/database.h"
#include "store/local_time.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataSetChanged = "Kavero's data set in this folder changed. Reload and try again.";

// Used twice: for a mismatch found by check_writes, and handed to replace_tables for a file that
// changes after that check, so both give the same message.
AppError file_changed(std::string_view base) {
    return AppError::invalid(
        "Kavero's {} file changed since it was loaded (in KVR or by a sync). Nothing was saved: reload and make the "
        "change again.",
        base);
}

// A target as the check saw it: its bytes, none when there was no file.
struct CheckedTarget {
    fs::path path;
    std::string base;
    // Kept so that the fingerprint given to replace_tables is made from the very bytes that passed
    // the check, not from a second read.
    std::optional<std::string> bytes;
};

// Gives one target for each write in the same order, which lets the caller use one index for both.
// The first write that fails ends the check, before anything has been written.
Result<std::vector<CheckedTarget>> check_writes(const fs::path& folder, std::string_view suffix,
                                                const std::vector<KvrWrite>& writes) {
    std::vector<CheckedTarget> targets;
    for (const KvrWrite& write : writes) {
        // The name goes into a path on the next line, so only the names of known tables may pass.
        if (!is_kvr_table(write.base)) return std::unexpected(AppError::invalid("not a Kavero file: {}", write.base));
        const fs::path path = kvr_table_path(folder, write.base, suffix);
        auto bytes = TRY(read_table_bytes(path));
        if (!is_as_loaded(bytes, write.expected_hash)) return std::unexpected(file_changed(write.base));
        targets.push_back({path, write.base, std::move(bytes)});
    }
    return targets;
}

Result<std::optional<std::string>> backup_data_set(const fs::path& folder, std::string_view suffix,
                                                   std::string_view time_text) {
    std::vector<fs::path> files;
    for (const std::string_view table : kKvrTables) {
        const fs::path path = kvr_table_path(folder, table, suffix);
        std::error_code ec;
        if (fs::exists(path, ec)) files.push_back(path);
    }
    const auto backup = TRY(make_kvr_backup(folder, fmt::format("{} before KVR page edits", time_text), files));
    // No backup was made, which is not an error: the edit goes on, and write_kvr_tables then
    // leaves its mark as it was.
    if (!backup) return std::nullopt;
    return path_text(*backup);
}

}  // namespace

std::expected<KvrWrite, std::string> read_kvr_write_json(const nlohmann::json& value) {
    if (value.is_array()) {
        // The length is settled before any element is read, since indexing a const array past its
        // end is undefined. Three elements and five elements get different messages, and a write
        // without a hash still needs its fourth element.
        if (value.size() < 4) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct KvrWrite with 4 elements", value.size()));
        }
        if (value.size() > 4) {
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        }
        KvrWrite write;
        write.base = TRY(json::from_json<std::string>(value[0]));
        write.header = TRY(json::from_json<CsvRow>(value[1]));
        write.rows = TRY(json::from_json<CsvRows>(value[2]));
        write.expected_hash = TRY(json::from_json<std::optional<std::string>>(value[3]));
        return write;
    }
    if (!value.is_object()) return json::invalid_type(value, "struct KvrWrite");
    // The first missing key in this order is the one named. expectedHash is not in the list
    // because an object may leave it out; other keys are ignored.
    for (const char* key : {"base", "header", "rows"}) {
        if (!value.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
    }
    KvrWrite write;
    write.base = TRY(json::from_json<std::string>(value.at("base")));
    write.header = TRY(json::from_json<CsvRow>(value.at("header")));
    write.rows = TRY(json::from_json<CsvRows>(value.at("rows")));
    if (value.contains("expectedHash")) {
        write.expected_hash = TRY(json::from_json<std::optional<std::string>>(value.at("expectedHash")));
    }
    return write;
}

Result<std::optional<std::string>> write_kvr_page_edits(const fs::path& folder, std::string_view suffix,
                                                        const std::vector<KvrWrite>& writes, bool make_backup,
                                                        std::string_view time_text, const TableInstaller& install) {
    const auto suffixes = list_data_set_suffixes(folder);
    // Only the first data set listed can be written. If another one has taken that place since the
    // page was loaded, the edit is refused before any table is read.
    if (suffixes.empty() || suffixes.front() != suffix) return std::unexpected(AppError::invalid(kDataSetChanged));
    const auto targets = TRY(check_writes(folder, suffix, writes));
    std::optional<std::string> backup;
    // Stands between the check and the first replacement: a refused edit leaves no backup behind,
    // and a backup that fails ends the call with the tables untouched.
    if (make_backup) backup = TRY(backup_data_set(folder, suffix, time_text));

    // Of several writes of one table only the last is written: each would
    // replace what the one before wrote.
    std::vector<std::size_t> last_writes;
    // For writes of tables A, B, A the first A has a later one, so indexes 1 and 2 remain. All
    // three have still been checked against the disk.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const bool later = std::any_of(writes.begin() + static_cast<std::ptrdiff_t>(i) + 1, writes.end(),
                                       [&](const KvrWrite& w) { return w.base == writes[i].base; });
        if (!later) last_writes.push_back(i);
    }
    std::vector<TableChange> changes;
    for (const std::size_t i : last_writes) {
        const KvrWrite& write = writes[i];
        const CheckedTarget& target = targets[i];
        std::optional<std::string> hash;
        // A table that had no file at the check keeps an empty hash, which tells it apart from a
        // file that was there but empty.
        if (target.bytes) hash = fingerprint_of(*target.bytes);
        changes.push_back({target.path, target.base, write_kvr_csv(write.header, write.rows), std::move(hash)});
    }
    TRY(replace_tables(folder, changes, file_changed, install));
    return backup;
}

Result<KvrWriteResult> write_kvr_tables(const std::string& kvr_folder, std::string_view suffix,
                                        const std::vector<KvrWrite>& writes, const SteadyClock& clock) {
    const auto trimmed = trim_white_space(kvr_folder);
    if (trimmed.empty()) return std::unexpected(AppError::invalid("Kavero's data folder isn't set yet (Export page)."));
    const fs::path folder{std::string(trimmed)};
    // Folder and suffix together, so a change of either makes a backup due at once, however recent
    // the last one is.
    const std::string key = path_text(folder) + std::string(suffix);
    auto opened = TRY(open_kvr_folder(folder));
    // A reference, so the assignment after the write changes the folder's own state and not a
    // copy.
    auto& last = opened.state().last_page_edit_backup;
    // With a mark for the same key, 899 s since the last backup asks for none and 900 s asks for a
    // new one.
    const bool want_backup = !last || last->key != key || clock() - last->taken >= kPageEditBackupInterval;
    KvrWriteResult result;
    result.backup = TRY(write_kvr_page_edits(folder, suffix, writes, want_backup, local_time_text("%Y%m%d_%H%M%S")));
    // Reached only when the write succeeded: after a failed one the old mark stays, so the next
    // try asks for a backup again if one was due.
    if (result.backup) last = PageEditBackupMark{key, clock()};
    // Read after the replacement while the folder is still open, so the interface gets the tables
    // as they now are and can base its next edit on them.
    result.files = TRY(read_kvr_tables(folder));
    result.files.notice = opened.take_undo_notice();
    return result;
}

}  // namespace kz

namespace kz::json {
// Writes the object form, with expectedHash present even when there is no hash.
Json Codec<KvrWrite>::write(const KvrWrite& v) {
    Json out = Json::object();
    out["base"] = v.base;
    out["header"] = Codec<CsvRow>::write(v.header);
    out["rows"] = Codec<CsvRows>::write(v.rows);
    out["expectedHash"] = Codec<std::optional<std::string>>::write(v.expected_hash);
    return out;
}
}  // namespace kz::json
