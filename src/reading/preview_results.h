// The figures of the interface's last parser preview, sent back with a
// request for an AI prompt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_record.h"
#include "records/record.h"

namespace kz {

// A line the preview could not place, held as its reason and its text. The page stays empty where
// none is given, which is distinct from page 0.
struct PreviewUnmatched {
    std::optional<std::uint32_t> page;
    std::string reason;
    std::string text;

    // Memberwise, so an absent page equals another absent page but not page 0. The comparison of
    // PreviewResults relies on this one for its unmatched list.
    bool operator==(const PreviewUnmatched&) const = default;
};

struct PreviewResults {
    std::string file;
    std::uint64_t transactions = 0;
    double moneyIn = 0;
    double moneyOut = 0;
    std::vector<std::string> fieldsFound;
    std::vector<std::string> warnings;
    std::vector<PreviewUnmatched> unmatched;
    std::uint64_t skipped = 0;
    bool matchesCurrent = false;

    // The two money totals compare as exact doubles: a total summed as 0.1 + 0.2 differs from 0.3,
    // and a NaN makes a value unequal to itself.
    bool operator==(const PreviewResults&) const = default;
};

template <>
struct RecordTraits<PreviewUnmatched> {
    static constexpr std::string_view name = "PreviewUnmatched";
    // The page is the one field here without kRequired, in step with its optional type. Entries
    // follow the member order of the struct.
    static constexpr auto fields =
        std::make_tuple(field("page", &PreviewUnmatched::page), field("reason", &PreviewUnmatched::reason, kRequired),
                        field("text", &PreviewUnmatched::text, kRequired));
};

template <>
struct RecordTraits<PreviewResults> {
    static constexpr std::string_view name = "PreviewResults";
    // Nine entries for nine members, in the same order. A member added to the struct needs its
    // entry here too, or the traits don't describe it.
    static constexpr auto fields = std::make_tuple(
        field("file", &PreviewResults::file, kRequired),
        field("transactions", &PreviewResults::transactions, kRequired),
        field("moneyIn", &PreviewResults::moneyIn, kRequired), field("moneyOut", &PreviewResults::moneyOut, kRequired),
        field("fieldsFound", &PreviewResults::fieldsFound, kRequired),
        field("warnings", &PreviewResults::warnings, kRequired),
        field("unmatched", &PreviewResults::unmatched, kRequired),
        field("skipped", &PreviewResults::skipped, kRequired),
        field("matchesCurrent", &PreviewResults::matchesCurrent, kRequired));
};

// From an object by key, or from an array holding the values in key order.
json::Read<PreviewResults> read_preview_results_json(const nlohmann::json& value);
json::Read<PreviewUnmatched> read_preview_unmatched_json(const nlohmann::json& value);

}  // namespace kz
