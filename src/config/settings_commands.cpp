#include "config/settings_commands.h"

#include "app/unicode_text.h"

namespace kz {
std::string trim_unicode(std::string_view text) { return std::string(trim_white_space(text)); }

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

Settings effective_settings(const StoreData& data) {
    Settings s = data.config.settings;
    const auto folder = data.config_path.parent_path();
    if (is_blank(s.plugins_dir)) s.plugins_dir = (folder / "Plugins").string();
    if (is_blank(s.database_path)) s.database_path = (folder / "Statements" / "transactions.sqlite").string();
    return s;
}

Settings app_paths(Store& store) {
    auto locked = store.lock();
    return effective_settings(locked.data);
}

Result<void> set_folder_settings(Store& store, const Settings& settings) {
    const std::string plugins = trim_unicode(settings.plugins_dir);
    const std::string database = trim_unicode(settings.database_path);
    if (plugins.empty() || database.empty()) {
        return std::unexpected(AppError::invalid("Both the plugins folder and the database file are required"));
    }
    auto locked = store.lock();
    locked->config.settings.plugins_dir = plugins;
    locked->config.settings.database_path = database;
    return save_config(locked.data);
}

Result<void> set_auto_fetch_setting(Store& store, bool enabled) {
    auto locked = store.lock();
    locked->config.settings.auto_fetch_on_startup = enabled;
    return save_config(locked.data);
}

Result<void> set_auto_export_setting(Store& store, bool enabled) {
    auto locked = store.lock();
    locked->config.settings.auto_export_after_sync = enabled;
    return save_config(locked.data);
}

Result<void> set_kvr_folder_setting(Store& store, const std::string& folder) {
    auto locked = store.lock();
    locked->config.settings.kvr_folder = trim_unicode(folder);
    return save_config(locked.data);
}

}  // namespace kz
