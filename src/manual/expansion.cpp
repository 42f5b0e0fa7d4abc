/*
 * Steps through calendar months as text and works out an item's value for each one. The expansion
 * walks from the item's start with next_month, carrying an unrounded running value and the current
 * step, and the summary keeps the last month of that walk. The month helpers read fixed positions
 * in the text, so they rely on months already checked to be "YYYY-MM".
 */
#include "manual/expansion.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "app/unicode_text.h"

namespace kz {

namespace {

// A part that does not parse gives 0, because from_chars leaves the value untouched on failure.
// `from` may not lie beyond the end of the text, or substr throws.
int number_at(std::string_view text, std::size_t from, std::size_t length) {
    int value = 0;
    const auto part = text.substr(from, length);
    std::from_chars(part.data(), part.data() + part.size(), value);
    return value;
}

// Halves round away from zero: 0.125 becomes 0.13 and -0.125 becomes -0.13.
double to_cents(double value) { return std::round(value * 100) / 100; }

}  // namespace

YearMonth month_parts(std::string_view month) {
    return {number_at(month, 0, 4), static_cast<unsigned>(number_at(month, 5, 2))};
}

std::string next_month(std::string_view month) {
    const auto [year, number] = month_parts(month);
    if (number >= 12) return fmt::format("{:04}-01", year + 1);
    return fmt::format("{:04}-{:02}", year, number + 1);
}

std::string previous_month(std::string_view month) {
    const auto [year, number] = month_parts(month);
    if (number <= 1) return fmt::format("{:04}-12", year - 1);
    return fmt::format("{:04}-{:02}", year, number - 1);
}

std::vector<ManualMonth> expand_manual_item(const Item& item, std::string_view month) {
    // The end month itself is included: an end of "2026-03" seen from "2026-05" stops the walk
    // after March. An item that starts later than this gets an empty result.
    const std::string last = item.end && *item.end < month ? *item.end : std::string(month);
    std::vector<ManualMonth> months;
    double value = item.amount;
    double step = item.increment;
    std::string current = item.start;
    bool first = true;
    while (current <= last) {
        std::optional<double> new_amount;
        // All changes are scanned for each month, so their order in the file matters only within
        // one month. A new step stays in force for later months, while a new amount is set once
        // and then grows by the step.
        for (const Change& change : item.changes) {
            if (change.from != current) continue;
            if (change.increment) step = *change.increment;
            if (change.amount) new_amount = change.amount;
        }
        // The first month shows the starting amount without a step. With amount 100, increment 10,
        // a start in January and a March change to amount 200 and increment 5, the months read
        // 100, 110, 200, 205.
        if (!first) value += step;
        if (new_amount) value = *new_amount;
        months.push_back({current, to_cents(value)});
        std::string following = next_month(current);
        // Past year 9999 the texts no longer sort in calendar order; stop
        // rather than run on.
        if (following <= current) break;
        current = std::move(following);
        first = false;
    }
    return months;
}

ManualItemSummary summarize_manual_item(const Item& item, std::string_view month) {
    ManualItemSummary summary;
    summary.name = std::string(trim_white_space(item.name));
    summary.kind = item.kind;
    summary.type = item.type;
    summary.category = item.category;
    summary.start = item.start;
    summary.end = item.end;
    summary.amount = item.amount;
    summary.increment = item.increment;
    summary.changes = item.changes.size();
    auto months = expand_manual_item(item, month);
    // For an item that has ended this is its value in the end month; for one that has not started,
    // `current` stays empty.
    if (!months.empty()) summary.current = std::move(months.back());
    return summary;
}

std::vector<ManualItemSummary> collect_manual_item_summaries(const std::vector<Item>& items,
                                                             std::string_view month) {
    std::vector<ManualItemSummary> summaries;
    summaries.reserve(items.size());
    for (const Item& item : items) summaries.push_back(summarize_manual_item(item, month));
    return summaries;
}

}  // namespace kz
