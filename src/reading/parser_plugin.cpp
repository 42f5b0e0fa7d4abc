/*
 * Parses plugin YAML into a ParserPlugin, building the reader limits on the first call and reusing
 * them afterwards.
 */
#include "reading/parser_plugin.h"

#include "records/yaml_plugin_text.h"

namespace kz {

std::vector<std::string> default_credit_markers() { return {"cr", "credit"}; }

std::expected<ParserPlugin, std::string> parser_plugin_from_yaml(std::string_view text) {
    static const yaml::Limits limits = yaml::plugin_limits();
    return yaml::read_text_empty_as_null<ParserPlugin>(text, limits);
}

}  // namespace kz
