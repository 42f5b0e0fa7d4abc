/*
 * Keeps the record of installed plugin files as one YAML mapping, read whole, changed in memory
 * and written back whole. The read and write functions take no lock themselves, so a caller that
 * changes the record runs both steps as the work given to with_plugins_folder_lock. Reads are
 * capped in size and give an empty value on failure, while writing and locking report their
 * errors.
 */
#include "library/installed_plugins.h"

#include "app/path_error.h"
#include "app/atomic_file.h"
#include "app/folder_lock.h"
#include "app/private_folders.h"
#include "app/regular_file.h"
#include "records/yaml_read.h"
#include "records/yaml_tree.h"
#include "records/yaml_write.h"
#include "library/plugin_files.h"
#include "store/read_with_parser.h"

namespace kz {

InstalledPlugins read_installed_plugins(const std::filesystem::path& plugins_folder) {
    auto bytes = read_own_file(plugins_folder / kInstalledPluginsFile, kMaxPluginListBytes);
    if (!bytes) return {};
    auto plugins = yaml::read_text<InstalledPlugins>(*bytes);
    if (!plugins) return {};
    // One bad key discards the whole mapping: nine sound entries and one bad one give an empty
    // result, not nine entries.
    for (const auto& [file_name, entry] : *plugins) {
        if (!is_plain_file_name(file_name)) return {};
    }
    return std::move(*plugins);
}

Result<void> write_installed_plugins(const std::filesystem::path& plugins_folder, const InstalledPlugins& plugins) {
    return write_file_atomically(plugins_folder / kInstalledPluginsFile, yaml::write_document(plugins));
}

Result<void> with_plugins_folder_lock(const std::filesystem::path& plugins_folder,
                                      const std::function<Result<void>()>& work) {
    std::error_code ec;
    create_private_directories(plugins_folder, ec);
    if (ec) return std::unexpected(io_error_at(plugins_folder.string(), ec));
    // A local object, so the lock is held until work() has returned.
    FolderLock lock(plugins_folder);
    // Asked before error(), so a folder held by someone else gets its own message and not a bare
    // system error.
    if (lock.busy()) {
        return std::unexpected(folder_busy_error("The plugins folder", "another install or another window of this program"));
    }
    if (lock.error() != 0) return std::unexpected(io_error_at(plugins_folder.string(), {lock.error(), std::generic_category()}));
    return work();
}

Result<void> record_installed_plugin(const std::filesystem::path& plugins_folder, const std::string& file_name,
                                     const InstalledEntry& entry) {
    InstalledPlugins plugins = read_installed_plugins(plugins_folder);
    plugins[file_name] = entry;
    return write_installed_plugins(plugins_folder, plugins);
}

std::optional<std::string> file_sha256_hex(const std::filesystem::path& folder, std::string_view file_name) {
    // A file larger than any plugin may be has no digest of the library's.
    auto bytes = read_own_file(folder / file_name, yaml::plugin_limits().input_bytes);
    if (!bytes) return std::nullopt;
    return file_hash(*bytes);
}

// The error_code overload turns a failed lookup into false instead of an exception. Links are
// followed, so a link to a regular file counts here although file_sha256_hex gives no digest for
// it.
bool is_existing_file(const std::filesystem::path& folder, std::string_view file_name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / file_name, ec);
}

}  // namespace kz
