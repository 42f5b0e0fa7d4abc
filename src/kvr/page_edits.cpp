#include "kvr/page_edits.h"

#include <algorithm>

#include "app/unicode_text.h"
#include "kvr/backups.h"
#include "kvr/folder_lock.h"
#include "store/database.h"
#include "store/local_time.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataSetChanged = "Kavero's data set in this folder changed. Reload and try again.";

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
    std::optional<std::string> bytes;
};

bool matches(const std::optional<std::string>& bytes, const std::optional<std::string>& expected_hash) {
    if (!bytes) return !expected_hash || expected_hash->empty();
    return expected_hash && *expected_hash == fingerprint_of(*bytes);
}

Result<std::vector<CheckedTarget>> check_writes(const fs::path& folder, std::string_view suffix,
                                                const std::vector<KvrWrite>& writes) {
    std::vector<CheckedTarget> targets;
    for (const KvrWrite& write : writes) {
        if (!is_kvr_table(write.base)) return std::unexpected(AppError::invalid("not a Kavero file: {}", write.base));
        const fs::path path = kvr_table_path(folder, write.base, suffix);
        auto bytes = TRY(read_table_bytes(path));
        if (!matches(bytes, write.expected_hash)) return std::unexpected(file_changed(write.base));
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
    if (!backup) return std::nullopt;
    return path_text(*backup);
}

void remove_temporaries(const std::vector<PreparedTable>& prepared) {
    for (const auto& p : prepared) {
        std::error_code ec;
        fs::remove(p.temporary, ec);
    }
}

// Puts back what the check saw in the targets already replaced.
void roll_back(const std::vector<CheckedTarget>& replaced) {
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
        if (!it->bytes) {
            std::error_code ec;
            fs::remove(it->path, ec);
            continue;
        }
        if (auto prepared = write_temporary_bytes(it->path, *it->bytes)) (void)install_table(*prepared);
    }
}

}  // namespace

std::expected<KvrWrite, std::string> read_kvr_write_json(const nlohmann::json& value) {
    if (value.is_array()) {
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
    if (suffixes.empty() || suffixes.front() != suffix) return std::unexpected(AppError::invalid(kDataSetChanged));
    const auto targets = TRY(check_writes(folder, suffix, writes));
    std::optional<std::string> backup;
    if (make_backup) backup = TRY(backup_data_set(folder, suffix, time_text));

    // Of several writes of one table only the last is written: each would
    // replace what the one before wrote.
    std::vector<std::size_t> last_writes;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const bool later = std::any_of(writes.begin() + static_cast<std::ptrdiff_t>(i) + 1, writes.end(),
                                       [&](const KvrWrite& w) { return w.base == writes[i].base; });
        if (!later) last_writes.push_back(i);
    }
    std::vector<PreparedTable> prepared;
    for (const std::size_t i : last_writes) {
        const KvrWrite& write = writes[i];
        auto written = write_temporary_table(targets[i].path, write.header, write.rows);
        if (!written) {
            remove_temporaries(prepared);
            return std::unexpected(written.error());
        }
        prepared.push_back(std::move(*written));
    }
    // Kavero may have saved a file since the check; each target is compared
    // once more just before it is replaced.
    std::vector<CheckedTarget> replaced;
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        const CheckedTarget& target = targets[last_writes[k]];
        Result<void> done;
        auto now = read_table_bytes(target.path);
        if (!now) done = std::unexpected(now.error());
        else if (*now != target.bytes) done = std::unexpected(file_changed(target.base));
        if (done) done = install(prepared[k]);
        if (!done) {
            remove_temporaries({prepared.begin() + static_cast<std::ptrdiff_t>(k), prepared.end()});
            roll_back(replaced);
            return std::unexpected(done.error());
        }
        replaced.push_back(target);
    }
    return backup;
}

Result<KvrWriteResult> write_kvr_tables(const std::string& kvr_folder, std::string_view suffix,
                                        const std::vector<KvrWrite>& writes, const SteadyClock& clock) {
    const auto trimmed = trim_white_space(kvr_folder);
    if (trimmed.empty()) return std::unexpected(AppError::invalid("Kavero's data folder isn't set yet (Export page)."));
    const fs::path folder{std::string(trimmed)};
    const std::string key = path_text(folder) + std::string(suffix);
    auto locked = lock_kvr_folders();
    auto& last = locked.state.last_page_edit_backup;
    const bool want_backup = !last || last->key != key || clock() - last->taken >= kPageEditBackupInterval;
    KvrWriteResult result;
    result.backup = TRY(write_kvr_page_edits(folder, suffix, writes, want_backup, local_time_text("%Y%m%d_%H%M%S")));
    if (result.backup) last = PageEditBackupMark{key, clock()};
    result.files = TRY(read_kvr_tables(folder));
    return result;
}

}  // namespace kz

namespace kz::json {
Json Codec<KvrWrite>::write(const KvrWrite& v) {
    Json out = Json::object();
    out["base"] = v.base;
    out["header"] = Codec<CsvRow>::write(v.header);
    out["rows"] = Codec<CsvRows>::write(v.rows);
    out["expectedHash"] = Codec<std::optional<std::string>>::write(v.expected_hash);
    return out;
}
}  // namespace kz::json
