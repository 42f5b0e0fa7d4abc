/*
 * Reads preview records from JSON where a record may be an object or a positional array. Arrays
 * are first rewritten as keyed objects, so from_json decodes both forms alike.
 */
#include "reading/preview_results.h"

namespace kz {
namespace {

// An array of exactly one value per key becomes the object of those keys.
template <Record R>
json::Read<nlohmann::json> as_object(const nlohmann::json& value) {
    if (!value.is_array()) return value;
    constexpr std::size_t keys = field_count<R>();
    // The exact count keeps value[index++] in range: indexing a const array past its end is
    // undefined.
    if (value.size() != keys) {
        return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                           RecordTraits<R>::name, keys));
    }
    nlohmann::json object = nlohmann::json::object();
    std::size_t index = 0;
    // Elements pair with fields in for_each_field's order, so reordering a record's fields changes
    // what an array means.
    for_each_field<R>([&](const auto& f) { object[std::string(f.key)] = value[index++]; });
    return object;
}

template <Record R>
json::Read<R> read_record(const nlohmann::json& value) {
    auto object = as_object<R>(value);
    if (!object) return std::unexpected(object.error());
    return json::from_json<R>(*object);
}

}  // namespace

json::Read<PreviewUnmatched> read_preview_unmatched_json(const nlohmann::json& value) {
    return read_record<PreviewUnmatched>(value);
}

json::Read<PreviewResults> read_preview_results_json(const nlohmann::json& value) {
    // The unmatched entries may themselves be arrays.
    auto object = as_object<PreviewResults>(value);
    if (!object) return std::unexpected(object.error());
    // An absent or non-array "unmatched" is left for from_json to judge.
    if (object->is_object() && object->contains("unmatched") && (*object)["unmatched"].is_array()) {
        for (auto& entry : (*object)["unmatched"]) {
            auto unmatched = as_object<PreviewUnmatched>(entry);
            if (!unmatched) return std::unexpected(unmatched.error());
            // Rewrites the entry inside the local copy; the caller's value stays unchanged.
            entry = std::move(*unmatched);
        }
    }
    return json::from_json<PreviewResults>(*object);
}

}  // namespace kz
