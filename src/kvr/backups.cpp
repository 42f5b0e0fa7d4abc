#include "kvr/backups.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/atomic_file.h"
#include "kvr/data_folder.h"
#include "kvr/table_writer.h"
#include "store/database.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotABackup = "not one of this folder's Kavero backups";

// Claims a folder no earlier backup has: create_directory fails on a name
// that exists, so two backups in one second never share one.
std::expected<fs::path, std::error_code> create_unique_folder(const fs::path& parent, std::string_view name) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(ec);
    for (int n = 1;; ++n) {
        const fs::path candidate = parent / (n == 1 ? std::string(name) : fmt::format("{} ({})", name, n));
        if (fs::create_directory(candidate, ec)) return candidate;
        if (ec) return std::unexpected(ec);
    }
}

// Strictly below the backups folder once links, "." and ".." are resolved.
bool is_backup_of(const fs::path& chosen, const fs::path& backups) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(chosen, ec);
    if (ec || !fs::is_directory(resolved, ec)) return false;
    const fs::path root = fs::canonical(backups, ec);
    if (ec) return false;
    auto p = resolved.begin();
    for (const fs::path& component : root) {
        if (p == resolved.end() || *p != component) return false;
        ++p;
    }
    return p != resolved.end();
}

std::expected<std::vector<std::string>, std::error_code> csv_files_of(const fs::path& backup) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(backup, ec);
    if (ec) return std::unexpected(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind_error;
        if (it->path().extension() == ".csv" && fs::is_regular_file(it->path(), kind_error)) {
            names.push_back(it->path().filename());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

fs::path kvr_backups_folder(const fs::path& data_folder) { return data_folder / kKvrBackupsFolder; }

Result<std::optional<fs::path>> make_kvr_backup(const fs::path& data_folder, std::string_view name,
                                                const std::vector<fs::path>& files) {
    if (files.empty()) return std::nullopt;
    const fs::path backups = kvr_backups_folder(data_folder);
    auto folder = create_unique_folder(backups, name);
    if (!folder) return std::unexpected(AppError::invalid(path_error_text(backups / name, folder.error())));
    for (const fs::path& file : files) {
        std::error_code ec;
        fs::copy_file(file, *folder / file.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return std::unexpected(AppError::invalid(backup_error_text(file, ec)));
    }
    return *folder;
}

std::vector<std::string> list_kvr_backups(const fs::path& data_folder) {
    std::vector<std::string> backups;
    std::error_code ec;
    fs::directory_iterator it(kvr_backups_folder(data_folder), ec);
    if (ec) return backups;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind_error;
        if (fs::is_directory(it->path(), kind_error)) backups.push_back(path_text(it->path()));
    }
    std::sort(backups.begin(), backups.end(), std::greater<>());
    return backups;
}

Result<std::string> restore_kvr_backup_files(const fs::path& data_folder, std::string_view backup,
                                             std::string_view time_text) {
    const fs::path chosen{std::string(backup)};
    if (backup.empty() || !is_backup_of(chosen, kvr_backups_folder(data_folder))) {
        return std::unexpected(AppError::invalid(kNotABackup));
    }
    const auto names = csv_files_of(chosen);
    if (!names) return std::unexpected(AppError::invalid(names.error().message()));
    if (names->empty()) return std::unexpected(AppError::invalid("the backup has no files"));

    std::vector<fs::path> current;
    for (const auto& name : *names) {
        std::error_code ec;
        if (fs::exists(data_folder / name, ec)) current.push_back(data_folder / name);
    }
    // The safety copy is made even when it stays empty, so the answer always
    // names a backup that undoes this restore.
    const auto safety_name = fmt::format("{} before restore", time_text);
    auto safety = create_unique_folder(kvr_backups_folder(data_folder), safety_name);
    if (!safety) return std::unexpected(AppError::invalid(safety.error().message()));
    for (const fs::path& file : current) {
        std::error_code ec;
        fs::copy_file(file, *safety / file.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return std::unexpected(AppError::invalid(ec.message()));
    }
    for (const auto& name : *names) {
        const auto bytes = read_file(chosen / name);
        if (!bytes) return std::unexpected(AppError::invalid(bytes.error().cause().value_or(bytes.error().text())));
        TRY(install_table(TRY(write_temporary_bytes(data_folder / name, *bytes))));
    }
    return path_text(*safety);
}

}  // namespace kz
