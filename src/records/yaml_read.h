// Typed reading of YAML: every file of the program becomes its record through
// these readers, with one set of rules for keys, merges, nulls and defaults.
#pragma once

#include <fmt/format.h>

#include <array>
#include <limits>
#include <memory>
#include <set>

#include "app/error.h"
#include "records/record.h"
#include "records/scalars.h"
#include "records/yaml_tree.h"

namespace kz::yaml {

struct ReadContext {
    const Limits& limits;
    std::uint64_t merge_keys = 0;
};

template <typename T>
struct Reader;

std::string found_description(const Node& node);  // "a sequence", "a map", "null", ...

// The text of a key node: ordinary text, also when it looks like a number;
// refused when null, tagged with another type, or not a scalar.
Expected<std::string> key_text(const Node& key);

// The text of a text-valued scalar, under the same rules as keys.
Expected<std::string> scalar_text(const Node& node);

bool is_merge_key(const Node& key);

// Walks a mapping's entries as the program reads every mapping: its own keys
// first (a repeated key fails before anything is matched), then the entries
// of merged mappings whose keys were not seen yet, first merge winning.
template <typename OnEntry>
Expected<void> walk_mapping(const Node& mapping, ReadContext& ctx, OnEntry&& on_entry);

namespace detail {

Expected<void> collect_merges(const Node& value, ReadContext& ctx, std::vector<const Node*>& merged);

template <typename OnEntry>
Expected<void> walk_merged(const Node& mapping, ReadContext& ctx, std::set<std::string>& seen, OnEntry& on_entry) {
    std::vector<const Node*> merged;
    for (const auto& [k, v] : mapping.pairs) {
        if (is_merge_key(*resolved(k))) {
            TRY(collect_merges(*v, ctx, merged));
            continue;
        }
        auto text = TRY(key_text(*k));
        if (!seen.insert(text).second) continue;  // already given: the earlier one wins
        TRY(on_entry(text, *k, *v));
    }
    for (const Node* m : merged) TRY(walk_merged(*m, ctx, seen, on_entry));
    return {};
}

}  // namespace detail

template <typename OnEntry>
Expected<void> walk_mapping(const Node& node, ReadContext& ctx, OnEntry&& on_entry) {
    const Node& mapping = *resolved(&node);
    std::set<std::string> seen;
    std::vector<const Node*> merged;
    for (const auto& [k, v] : mapping.pairs) {
        if (is_merge_key(*resolved(k))) {
            TRY(detail::collect_merges(*v, ctx, merged));
            continue;
        }
        auto text = TRY(key_text(*k));
        if (!seen.insert(text).second) {
            return fail(fmt::format("duplicate mapping key: {} (repeated keys are not accepted)", text), k->mark);
        }
        TRY(on_entry(text, *k, *v));
    }
    for (const Node* m : merged) TRY(detail::walk_merged(*m, ctx, seen, on_entry));
    return {};
}

// Scalars.

template <>
struct Reader<std::string> {
    static Expected<std::string> read(const Node& node, ReadContext&) { return scalar_text(node); }
};

template <>
struct Reader<bool> {
    static Expected<bool> read(const Node& node, ReadContext&);
};

template <>
struct Reader<double> {
    static Expected<double> read(const Node& node, ReadContext&);
};

Expected<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, const char* type);
Expected<std::int64_t> read_signed(const Node& node);

template <typename T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
struct Reader<T> {
    static constexpr const char* type_name() {
        if constexpr (sizeof(T) == 2) return "u16";
        else if constexpr (sizeof(T) == 4) return "u32";
        else if constexpr (sizeof(T) == 8) return "u64";
        else return "u8";
    }
    static Expected<T> read(const Node& node, ReadContext&) {
        auto v = TRY(read_unsigned(node, std::numeric_limits<T>::max(), type_name()));
        return static_cast<T>(v);
    }
};

template <>
struct Reader<std::int64_t> {
    static Expected<std::int64_t> read(const Node& node, ReadContext&) { return read_signed(node); }
};

// Enumerations: the scalar's text compared exactly with the words.
template <Enumeration E>
struct Reader<E> {
    static Expected<E> read(const Node& node, ReadContext&) {
        const Node& n = *resolved(&node);
        const std::string text = n.kind == NodeKind::Scalar && !is_null(n) ? n.value : std::string();
        for (const auto& [value, word] : EnumTraits<E>::words) {
            if (n.kind == NodeKind::Scalar && word == text) return value;
        }
        std::string words;
        for (const auto& [value, word] : EnumTraits<E>::words) {
            if (!words.empty()) words += ", ";
            words += word;
        }
        return fail(fmt::format("unknown variant `{}`, expected one of {}", text, words), n.mark);
    }
};

// Optional values: a null node is absent.
template <typename T>
struct Reader<std::optional<T>> {
    static Expected<std::optional<T>> read(const Node& node, ReadContext& ctx) {
        if (is_null(node)) return std::optional<T>{};
        auto v = TRY(Reader<T>::read(node, ctx));
        return std::optional<T>(std::move(v));
    }
};

template <typename T>
struct Reader<std::vector<T>> {
    static Expected<std::vector<T>> read(const Node& node, ReadContext& ctx) {
        const Node& n = *resolved(&node);
        std::vector<T> out;
        if (is_null(n)) return out;
        if (n.kind != NodeKind::Sequence) return fail("expected sequence start", n.mark);
        out.reserve(n.items.size());
        for (const Node* item : n.items) out.push_back(TRY(Reader<T>::read(*item, ctx)));
        return out;
    }
};

template <typename T>
struct Reader<std::map<std::string, T>> {
    static Expected<std::map<std::string, T>> read(const Node& node, ReadContext& ctx) {
        const Node& n = *resolved(&node);
        std::map<std::string, T> out;
        if (is_null(n)) return out;
        if (n.kind != NodeKind::Mapping) return fail("expected mapping start", n.mark);
        TRY(walk_mapping(n, ctx, [&](const std::string& key, const Node&, const Node& value) -> Expected<void> {
            out.emplace(key, TRY(Reader<T>::read(value, ctx)));
            return {};
        }));
        return out;
    }
};

template <Record R>
struct Reader<R> {
    static Expected<R> read(const Node& node, ReadContext& ctx) {
        const Node& n = *resolved(&node);
        R record{};
        std::array<bool, field_count<R>()> given{};
        if (!is_null(n)) {
            if (n.kind != NodeKind::Mapping) return fail("expected mapping start", n.mark);
            TRY(walk_mapping(n, ctx, [&](const std::string& key, const Node& key_node, const Node& value) {
                return read_field(record, given, key, key_node, value, ctx);
            }));
        }
        std::size_t index = 0;
        std::string missing;
        for_each_field<R>([&](const auto& f) {
            if (missing.empty() && f.required() && !given[index]) missing = f.key;
            ++index;
        });
        if (!missing.empty()) return fail(fmt::format("missing field `{}`", missing), n.mark);
        return record;
    }

private:
    static Expected<void> read_field(R& record, std::array<bool, field_count<R>()>& given, const std::string& key,
                                     const Node& key_node, const Node& value, ReadContext& ctx) {
        std::size_t index = 0;
        bool matched = false;
        Expected<void> result;
        for_each_field<R>([&](const auto& f) {
            if (!matched && f.key == key) {
                matched = true;
                given[index] = true;
                using M = std::remove_cvref_t<decltype(record.*(f.member))>;
                auto v = Reader<M>::read(value, ctx);
                if (v) {
                    record.*(f.member) = std::move(*v);
                } else {
                    result = std::unexpected(v.error());
                }
            }
            ++index;
        });
        if (!matched && refuses_unknown<R>()) {
            return fail(fmt::format("unknown field `{}`, expected one of {}", key, field_list<R>()), key_node.mark);
        }
        return result;
    }
};

// Reads the one document of `text` as T. A text with no document reads as a
// null node; when that fails (a required field), the message is "unexpected
// end of input". A second document fails the read.
template <typename T>
Expected<T> read_root(std::string_view text, std::string_view* source = nullptr, const Limits& limits = {}) {
    auto doc = TRY(parse(text, limits));
    if (source) *source = doc->source;
    ReadContext ctx{limits};
    if (!doc->root) {
        Node null_node;
        auto value = Reader<T>::read(null_node, ctx);
        if (!value) return fail("unexpected end of input");
        return value;
    }
    auto value = TRY(Reader<T>::read(*doc->root, ctx));
    if (doc->more_documents) {
        return fail("multiple YAML documents detected; a file holds one document");
    }
    return value;
}

// The message of a failed read, with position and excerpt: what callers show
// inside their own wording.
template <typename T>
std::expected<T, std::string> read_text(std::string_view text, const Limits& limits = {}) {
    std::string_view source = text;
    auto value = read_root<T>(text, &source, limits);
    if (!value) return std::unexpected(describe(value.error(), source));
    return std::move(*value);
}

// For files whose failures are "could not read YAML: {}".
template <typename T>
Result<T> read_file_text(std::string_view text) {
    auto value = read_text<T>(text);
    if (!value) return std::unexpected(AppError::yaml_read(value.error()));
    return std::move(*value);
}

}  // namespace kz::yaml
