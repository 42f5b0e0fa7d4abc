#include "rules/rule_plugin.h"

#include "records/json_record.h"
#include "records/yaml_read.h"

namespace kz {

std::expected<RulePlugin, std::string> rule_plugin_from_yaml(std::string_view text) {
    return yaml::read_text<RulePlugin>(text, yaml::plugin_limits());
}

std::string write_rule_plugin_json(const RulePlugin& plugin) { return json::to_json_text(plugin); }

}  // namespace kz
