// An item's value month by month, and its overview up to a month. Months are
// "YYYY-MM" texts and compare byte by byte, which for such texts is calendar
// order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manual/manual_items.h"
#include "records/json_record.h"

namespace kz {

struct ManualMonth {
    std::string month;
    double amount = 0;  // rounded to cents

    bool operator==(const ManualMonth&) const = default;
};

struct ManualItemSummary {
    std::string name;  // trimmed
    Kind kind = Kind::Income;
    std::optional<std::string> type;
    std::string category;
    std::string start;
    std::optional<std::string> end;
    double amount = 0;
    double increment = 0;
    std::uint64_t changes = 0;
    std::optional<ManualMonth> current;  // the last expanded month
};

template <>
struct RecordTraits<ManualItemSummary> {
    static constexpr std::string_view name = "ManualItemSummary";
    static constexpr auto fields = std::make_tuple(
        field("name", &ManualItemSummary::name), field("kind", &ManualItemSummary::kind),
        field("type", &ManualItemSummary::type), field("category", &ManualItemSummary::category),
        field("start", &ManualItemSummary::start), field("end", &ManualItemSummary::end),
        field("amount", &ManualItemSummary::amount), field("increment", &ManualItemSummary::increment),
        field("changes", &ManualItemSummary::changes), field("current", &ManualItemSummary::current));
};

// The year and month number of a month text ("2026-04" gives 2026 and 4).
struct YearMonth {
    int year = 0;
    unsigned month = 0;
};
YearMonth month_parts(std::string_view month);

// The month after `month` ("2025-12" gives "2026-01").
std::string next_month(std::string_view month);

// The month before `month` ("2026-01" gives "2025-12").
std::string previous_month(std::string_view month);

// The item's values from its start up to its end or `month`, whichever comes
// first, one per month without gaps. In a change's month its increment takes
// over first, the step is added, then its amount replaces the value; of
// several changes of one month the last one in the file decides each value.
// Only the reported amounts are rounded; the running value is not.
std::vector<ManualMonth> expand_manual_item(const Item& item, std::string_view month);

ManualItemSummary summarize_manual_item(const Item& item, std::string_view month);

std::vector<ManualItemSummary> collect_manual_item_summaries(const std::vector<Item>& items,
                                                             std::string_view month);

}  // namespace kz

namespace kz::json {

// An item's current month is shown as a pair: [month, amount].
template <>
struct Codec<ManualMonth> {
    static Json write(const ManualMonth& value) {
        Json out = Json::array();
        out.push_back(value.month);
        out.push_back(Codec<double>::write(value.amount));
        return out;
    }
};

}  // namespace kz::json
