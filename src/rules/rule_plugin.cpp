/*
 * Reads a RulePlugin from YAML text, under limits worked out on the first call and then reused,
 * and writes one as JSON.
 */
#include "rules/rule_plugin.h"

#include "records/json_record.h"
#include "records/yaml_plugin_text.h"

namespace kz {

std::expected<RulePlugin, std::string> rule_plugin_from_yaml(std::string_view text) {
    static const yaml::Limits limits = yaml::plugin_limits();
    return yaml::read_text_empty_as_null<RulePlugin>(text, limits);
}

std::string write_rule_plugin_json(const RulePlugin& plugin) { return json::to_json_text(plugin); }

}  // namespace kz
