/*
 * Reads single scalar nodes as text, booleans and numbers, and gathers the mappings that a merge
 * key brings in. The readers follow an alias first, then check the node's kind and explicit tag
 * before they accept its text, so their failures carry the position of the anchored node and not
 * of the alias. The merge count lives in the ReadContext and therefore runs on through a whole
 * read.
 */
#include "records/yaml_read.h"

namespace kz::yaml {
namespace {

constexpr std::string_view kCore = "tag:yaml.org,2002:";

// An untagged 5 can be read as text because its tag is empty, while !!int 5 cannot.
bool is_text_tag(const std::string& tag) {
    return tag.empty() || tag == "!" || tag == "tag:yaml.org,2002:str";
}

Expected<const Node*> scalar_node(const Node& node, const char* type) {
    const Node& n = *resolved(&node);
    if (n.kind != NodeKind::Scalar) {
        return fail(fmt::format("invalid type: {}, expected {}", found_description(n), type), n.mark);
    }
    return &n;
}

}  // namespace

std::string found_description(const Node& node) {
    const Node& n = *resolved(&node);
    switch (n.kind) {
        case NodeKind::Sequence: return "sequence";
        case NodeKind::Mapping: return "map";
        case NodeKind::Scalar: break;
    }
    if (is_null(n)) return "unit value";
    return fmt::format("string \"{}\"", n.value);
}

// Does not follow aliases itself, so the walkers pass it a resolved key. A quoted "<<" without the
// merge tag is an ordinary key.
bool is_merge_key(const Node& key) {
    if (key.kind != NodeKind::Scalar) return false;
    if (key.tag == "tag:yaml.org,2002:merge") return true;
    return key.tag.empty() && key.style == ScalarStyle::Plain && key.value == "<<";
}

Expected<std::string> scalar_text(const Node& node) {
    const Node& n = *resolved(&node);
    if (n.kind != NodeKind::Scalar) {
        return fail(fmt::format("invalid type: {}, expected a string", found_description(n)), n.mark);
    }
    // A quoted "null" or "" is not null and passes as text. This test comes before the tag test so
    // that a !!null scalar gets this message.
    if (is_null(n)) return fail("invalid type: unit value, expected a string", n.mark);
    if (!is_text_tag(n.tag)) return fail("cannot deserialize tagged scalar into string", n.mark);
    return n.value;
}

Expected<std::string> key_text(const Node& key) { return scalar_text(key); }

// Only collects: the walkers visit the list after the mapping's own keys, and its order decides
// which merge wins. Merge keys inside merged mappings come through here again and draw on the same
// budget; a sequence of mappings counts as one merge key.
Expected<void> detail::collect_merges(const Node& value, ReadContext& ctx, std::vector<const Node*>& merged) {
    if (++ctx.merge_keys > ctx.limits.merge_keys) {
        return fail(fmt::format("budget breached: merge keys {} > {}", ctx.merge_keys, ctx.limits.merge_keys),
                    value.mark);
    }
    const Node& v = *resolved(&value);
    if (v.kind == NodeKind::Mapping) {
        merged.push_back(&v);
        return {};
    }
    if (v.kind == NodeKind::Sequence) {
        for (const Node* item : v.items) {
            const Node& m = *resolved(item);
            if (m.kind != NodeKind::Mapping) {
                return fail("YAML merge value must be mapping or sequence of mappings", m.mark);
            }
            merged.push_back(&m);
        }
        return {};
    }
    return fail("YAML merge value must be mapping or sequence of mappings", v.mark);
}

Expected<bool> Reader<bool>::read(const Node& node, ReadContext&) {
    const Node* n = TRY(scalar_node(node, "a boolean"));
    if (n->tag.empty() || n->tag == "!" || n->tag == std::string(kCore) + "bool" || n->tag == std::string(kCore) + "str") {
        // The style is not looked at, so a quoted "yes" reads as true too.
        if (auto v = scalars::parse_bool(n->value)) return *v;
    }
    return fail("invalid boolean", n->mark);
}

Expected<double> Reader<double>::read(const Node& node, ReadContext&) {
    const Node* n = TRY(scalar_node(node, "f64"));
    const bool number_tag = n->tag.empty() || n->tag == "!" || n->tag == std::string(kCore) + "float" ||
                            n->tag == std::string(kCore) + "int" || n->tag == std::string(kCore) + "str";
    if (number_tag) {
        if (auto v = scalars::parse_float(n->value)) return *v;
    }
    return fail("invalid floating point", n->mark);
}

// The caller passes the largest value of its own type, 255 for a one-byte T, and narrows the
// result with a plain cast, so the bound has to be applied here.
Expected<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, const char* type) {
    const Node* n = TRY(scalar_node(node, type));
    const bool int_tag = n->tag.empty() || n->tag == "!" || n->tag == std::string(kCore) + "int" ||
                         n->tag == std::string(kCore) + "str";
    if (int_tag) {
        if (auto v = scalars::parse_unsigned(n->value, max)) return *v;
    }
    return fail(fmt::format("invalid {}", type), n->mark);
}

Expected<std::int64_t> read_signed(const Node& node) {
    const Node* n = TRY(scalar_node(node, "i64"));
    const bool int_tag = n->tag.empty() || n->tag == "!" || n->tag == std::string(kCore) + "int" ||
                         n->tag == std::string(kCore) + "str";
    if (int_tag) {
        if (auto v = scalars::parse_signed(n->value)) return *v;
    }
    return fail("invalid i64", n->mark);
}

}  // namespace kz::yaml
