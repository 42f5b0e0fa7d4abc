/*
 * Summarises a plugin text: one that does not read gives just the reader's error, while one that
 * reads but fails validation keeps its name beside the problems.
 */
#include "reading/parser_text_check.h"

#include "reading/parser_validation.h"

namespace kz {

PluginTextSummary parser_text_summary(std::string_view text) {
    PluginTextSummary summary;
    auto plugin = parser_plugin_from_yaml(text);
    if (!plugin) {
        summary.errors.push_back(std::move(plugin.error()));
        return summary;
    }
    summary.name = plugin->name;
    if (!plugin->description.empty()) summary.description = plugin->description;
    // Validation takes the plugin over, so the name and description are copied out first.
    auto loaded = validate_parser_plugin(std::move(*plugin));
    if (!loaded) summary.errors = std::move(loaded.error());
    return summary;
}

ParserTextCheck parser_text_check() { return [](std::string_view text) { return parser_text_summary(text); }; }

}  // namespace kz
