#include "reading/parser_plugin.h"

#include "records/yaml_read.h"

namespace kz {

std::vector<std::string> default_credit_markers() { return {"cr", "credit"}; }

// A text with no document at all reads like a document that is only a null:
// as an empty mapping, so the message names the first required key.
std::expected<ParserPlugin, std::string> parser_plugin_from_yaml(std::string_view text) {
    static const yaml::Limits limits = yaml::plugin_limits();
    auto doc = yaml::parse(text, limits);
    if (!doc) return std::unexpected(yaml::describe(doc.error(), text));
    yaml::ReadContext ctx{limits};
    const yaml::Node null_node;
    const yaml::Node& root = (*doc)->root ? *(*doc)->root : null_node;
    auto plugin = yaml::Reader<ParserPlugin>::read(root, ctx);
    if (!plugin) return std::unexpected(yaml::describe(plugin.error(), (*doc)->source));
    if ((*doc)->more_documents) return std::unexpected("multiple YAML documents detected; a file holds one document");
    return std::move(*plugin);
}

}  // namespace kz
