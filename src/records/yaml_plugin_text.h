// Reading a plugin file's text, of either kind, into its record.
#pragma once

#include "records/yaml_read.h"

namespace kz::yaml {

// As read_text, except that a text with no document at all reads like a
// document that is only a null: as an empty mapping, so the message names
// the first required key ("missing field `name`") as for a text of `~`.
template <typename T>
std::expected<T, std::string> read_text_empty_as_null(std::string_view text, const Limits& limits) {
    auto doc = parse(text, limits);
    if (!doc) return std::unexpected(describe(doc.error(), text));
    ReadContext ctx{limits};
    const Node null_node;
    const Node& root = (*doc)->root ? *(*doc)->root : null_node;
    auto value = Reader<T>::read(root, ctx);
    if (!value) return std::unexpected(describe(value.error(), (*doc)->source));
    if ((*doc)->more_documents) return std::unexpected("multiple YAML documents detected; a file holds one document");
    return std::move(*value);
}

}  // namespace kz::yaml
