/*
 * Sorts plugin files into kinds by name alone, without opening them, and builds the file-name
 * check on that same sorting.
 */
#include "config/plugin_names.h"

#include "app/unicode_text.h"

#include <string>

namespace kz {

std::optional<PluginKind> plugin_kind_of_file(std::string_view file_name) {
    const std::string name = unicode_lower(file_name);
    if (!name.ends_with(".yaml") && !name.ends_with(".yml")) return std::nullopt;
    // Tested before "rule", so "Parser_Rules.YAML" is a parser plugin.
    if (name.find("parser") != std::string::npos) return PluginKind::Parser;
    if (name.find("rule") != std::string::npos) return PluginKind::Rule;
    return std::nullopt;
}

Result<void> check_plugin_file_name(std::string_view name) {
    // The empty test must stay ahead of front(), which is undefined on an empty view; || stops at
    // the first true term.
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
