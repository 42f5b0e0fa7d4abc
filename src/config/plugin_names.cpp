#include "config/plugin_names.h"

#include <glib.h>

#include <string>

namespace kz {

std::optional<PluginKind> plugin_kind_of_file(std::string_view file_name) {
    gchar* folded = g_utf8_strdown(file_name.data(), static_cast<gssize>(file_name.size()));
    const std::string name = folded ? folded : "";
    g_free(folded);
    if (!name.ends_with(".yaml") && !name.ends_with(".yml")) return std::nullopt;
    if (name.find("parser") != std::string::npos) return PluginKind::Parser;
    if (name.find("rule") != std::string::npos) return PluginKind::Rule;
    return std::nullopt;
}

Result<void> check_plugin_file_name(std::string_view name) {
    const bool bad = name.empty() || name.find('/') != std::string_view::npos ||
                     name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
                     name.front() == '.' || !plugin_kind_of_file(name);
    if (bad) {
        return std::unexpected(AppError::invalid(
            "'{}' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'", name));
    }
    return {};
}

}  // namespace kz
