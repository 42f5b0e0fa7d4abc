#include "config/settings_commands.h"

namespace kz {
namespace {

// Length of a Unicode White_Space character at text[i], or 0.
std::size_t white_space_at(std::string_view t, std::size_t i) {
    const auto b = [&](std::size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0u; };
    const unsigned c = b(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
    if (c == 0xE1 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(i + 1) == 0x80 && ((b(i + 2) >= 0x80 && b(i + 2) <= 0x8A) || b(i + 2) == 0xA8 ||
                                          b(i + 2) == 0xA9 || b(i + 2) == 0xAF)) {
        return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && b(i + 1) == 0x81 && b(i + 2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

std::size_t white_space_before(std::string_view t, std::size_t end) {
    for (std::size_t n = 1; n <= 3 && n <= end; ++n) {
        if (white_space_at(t, end - n) == n) return n;
    }
    return 0;
}

}  // namespace

std::string trim_unicode(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t n = white_space_at(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t n = white_space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return std::string(text.substr(start, end - start));
}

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
