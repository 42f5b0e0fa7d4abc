/*
 * Reads a FetchRequest from parsed JSON, given either as an object with named keys or as an array
 * with the same values by position. Both forms pass dates through read_date() to parse_date_text()
 * and ids through read_ids(), so a value is judged alike in either. The first failure ends the
 * reading with its text, and no partly filled request is returned.
 */
#include "records/fetch_records.h"

#include <fmt/format.h>

#include <optional>

namespace kz {
namespace {

std::expected<std::chrono::year_month_day, std::string> read_date(const nlohmann::json& v) {
    // The type is tested first because get_ref throws when the value is not a string.
    if (!v.is_string()) return json::invalid_type(v, "a string");
    return parse_date_text(v.get_ref<const std::string&>());
}

std::expected<std::vector<std::string>, std::string> read_ids(const nlohmann::json& v) {
    return json::from_json<std::vector<std::string>>(v);
}

std::expected<FetchRequest, std::string> read_array(const nlohmann::json& v) {
    // The order is account id, from, to, sender ids. Only the last may be left out, so three or
    // four elements pass.
    if (v.size() < 3) {
        return std::unexpected(fmt::format("invalid length {}, expected struct FetchRequest with 4 elements", v.size()));
    }
    if (v.size() > 4) return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    FetchRequest r;
    auto id = json::from_json<std::string>(v[0]);
    if (!id) return std::unexpected(id.error());
    r.account_id = std::move(*id);
    auto from = read_date(v[1]);
    if (!from) return std::unexpected(from.error());
    r.from = *from;
    auto to = read_date(v[2]);
    if (!to) return std::unexpected(to.error());
    r.to = *to;
    if (v.size() == 4) {
        auto ids = read_ids(v[3]);
        if (!ids) return std::unexpected(ids.error());
        r.sender_ids = std::move(*ids);
    }
    return r;
}

}  // namespace

std::expected<std::chrono::year_month_day, std::string> parse_date_text(std::string_view text) {
    // YYYY-MM-DD: four digits, two, two.
    const auto digits = [&](std::size_t at, std::size_t n) -> std::optional<unsigned> {
        unsigned out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (i >= text.size()) return std::nullopt;
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            out = out * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return out;
    };
    // Widths of the runs, where odd ones are dashes and even ones digits. In "2024-03-15" the
    // digits start at 0, 5 and 8, the offsets read below.
    const std::size_t shape[] = {4, 1, 2, 1, 2};
    std::size_t at = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        for (std::size_t i = 0; i < shape[k]; ++i, ++at) {
            // Faults are found from left to right: "2024-03" ends too early, while "2024-3-15"
            // fails on the dash where a second month digit belongs.
            if (at >= text.size()) return std::unexpected(std::string("premature end of input"));
            const char c = text[at];
            const bool ok = (k % 2 == 1) ? c == '-' : (c >= '0' && c <= '9');
            if (!ok) return std::unexpected(std::string("input contains invalid characters"));
        }
    }
    if (at != text.size()) return std::unexpected(std::string("trailing input"));
    // The optionals can be dereferenced unchecked, since the loop above has shown a digit at each
    // of these places.
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*digits(0, 4))),
                                           std::chrono::month(*digits(5, 2)), std::chrono::day(*digits(8, 2))};
    // The shape alone lets through 2023-02-29 or month 13; ok() checks the calendar, leap years
    // included.
    if (!date.ok()) return std::unexpected(std::string("input is out of range"));
    return date;
}

std::expected<FetchRequest, std::string> read_fetch_request_json(const nlohmann::json& value) {
    if (value.is_array()) return read_array(value);
    if (!value.is_object()) return json::invalid_type(value, "struct FetchRequest");
    FetchRequest r;
    // Keys in ascending order, like every record reader: a wrong type is
    // reported before a missing key.
    bool has_id = false, has_from = false, has_to = false;
    // Keys not named here are passed over without an error.
    for (const auto& [key, item] : value.items()) {
        if (key == "accountId") {
            auto id = json::from_json<std::string>(item);
            if (!id) return std::unexpected(id.error());
            r.account_id = std::move(*id);
            has_id = true;
        } else if (key == "from" || key == "to") {
            auto date = read_date(item);
            if (!date) return std::unexpected(date.error());
            (key == "from" ? r.from : r.to) = *date;
            (key == "from" ? has_from : has_to) = true;
        } else if (key == "senderIds") {
            auto ids = read_ids(item);
            if (!ids) return std::unexpected(ids.error());
            r.sender_ids = std::move(*ids);
        }
    }
    // Missing keys are reported one at a time in this order. senderIds has no flag, as it may be
    // absent.
    if (!has_id) return std::unexpected(std::string("missing field `accountId`"));
    if (!has_from) return std::unexpected(std::string("missing field `from`"));
    if (!has_to) return std::unexpected(std::string("missing field `to`"));
    return r;
}

}  // namespace kz
