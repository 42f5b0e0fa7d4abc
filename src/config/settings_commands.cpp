#include "config/settings_commands.h"

#include <filesystem>
#include <system_error>

#include "app/typed_path.h"
#include "app/unicode_text.h"

namespace kz {
namespace fs = std::filesystem;

std::string trim_unicode(std::string_view text) { return std::string(trim_white_space(text)); }

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

Settings effective_settings(const StoreData& data) {
    Settings s = data.config.settings;
    const auto folder = data.config_path.parent_path();
    if (is_blank(s.plugins_dir)) s.plugins_dir = (folder / "Plugins").string();
    if (is_blank(s.database_path)) s.database_path = (folder / "Statements" / "transactions.sqlite").string();
    return s;
}

void carry_over_stored_paths(StoreData& data) {
    const fs::path base = data.config_path.parent_path();
    Settings& s = data.config.settings;
    for (std::string* path : {&s.plugins_dir, &s.database_path, &s.kvr_folder}) *path = stored_path(*path, base);
    for (EmailAccount& account : data.config.accounts) account.save_path = stored_path(account.save_path, base);
}

Settings app_paths(Store& store) {
    auto locked = store.lock();
    return effective_settings(locked.data);
}

namespace {

// The change reaches the settings in memory only once config.yaml holds it,
// so a failed save leaves them as they are stored.
template <typename Change>
Result<void> change_settings(Store& store, Change&& change) {
    auto locked = store.lock();
    StoreData next = locked.data;
    change(next.config.settings);
    TRY(save_config(next));
    locked->config.settings = std::move(next.config.settings);
    return {};
}

// A folder below something that is not a folder can never be made, and every
// plugin command would fail on it later: refused when it is saved, naming the
// file in the way. A folder that only does not exist yet is made when needed.
Result<void> refuse_folder_below_file(const std::string& folder) {
    for (fs::path at(folder); !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        const auto status = fs::status(at, ec);
        if (status.type() == fs::file_type::not_found) {
            if (at == at.parent_path()) break;
            continue;
        }
        if (ec || fs::is_directory(status)) break;
        return std::unexpected(AppError::invalid("Cannot use plugins folder: {}: {}", at.string(),
                                                 std::make_error_code(std::errc::not_a_directory).message()));
    }
    return {};
}

}  // namespace

Result<void> set_folder_settings(Store& store, const Settings& settings) {
    std::string plugins = trim_unicode(settings.plugins_dir);
    std::string database = trim_unicode(settings.database_path);
    if (plugins.empty() || database.empty()) {
        return std::unexpected(AppError::invalid("Both the plugins folder and the database file are required"));
    }
    plugins = TRY(typed_path(plugins, "plugins folder"));
    database = TRY(typed_path(database, "database file"));
    TRY(refuse_folder_below_file(plugins));
    return change_settings(store, [&](Settings& s) {
        s.plugins_dir = std::move(plugins);
        s.database_path = std::move(database);
    });
}

Result<void> set_auto_fetch_setting(Store& store, bool enabled) {
    return change_settings(store, [&](Settings& s) { s.auto_fetch_on_startup = enabled; });
}

Result<void> set_auto_export_setting(Store& store, bool enabled) {
    return change_settings(store, [&](Settings& s) { s.auto_export_after_sync = enabled; });
}

Result<void> set_kvr_folder_setting(Store& store, const std::string& folder) {
    std::string chosen = trim_unicode(folder);
    if (!chosen.empty()) chosen = TRY(typed_path(chosen, "Kavero's data folder"));
    return change_settings(store, [&](Settings& s) { s.kvr_folder = std::move(chosen); });
}

}  // namespace kz
