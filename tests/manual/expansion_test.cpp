/*
 * Checks how a manual item becomes one value per month, how the next month's text is found, and
 * how an item is summed up for display and as JSON. make_item and months build the input and the
 * expected list, so a table row reads as item, last month, result. The summaries follow the same
 * month-by-month rules, with the last month reached as the current value.
 */
#include "manual/expansion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kz {
namespace {

// The blanks around name and category are needed: the summary tests expect the name trimmed but
// the category kept as written.
Item make_item(std::string start, double amount, double increment, std::vector<Change> changes = {},
               std::optional<std::string> end = std::nullopt) {
    Item item;
    item.name = " Gold ";
    item.kind = Kind::Asset;
    item.category = " Metals ";
    item.start = std::move(start);
    item.end = std::move(end);
    item.amount = amount;
    item.increment = increment;
    item.changes = std::move(changes);
    return item;
}

std::vector<ManualMonth> months(std::initializer_list<std::pair<const char*, double>> list) {
    std::vector<ManualMonth> out;
    for (const auto& [m, a] : list) out.push_back({m, a});
    return out;
}

TEST(ManualExpansion, MonthByMonth) {
    // An amount change replaces that month's value without adding the increment, while an
    // increment change already counts in its own month: 5000, 5100, then 5100 + 50 = 5150. When
    // changes share a month, the last value given for each field wins, so {50, 5} then {70} yields
    // 70 and a step of 5. Only the output is rounded: 100.666 shows 100.67, where adding 0.333 to
    // a rounded 100.33 would show 100.66.
    struct Case {
        const char* what;
        Item item;
        const char* month;
        std::vector<ManualMonth> expected;
    } const cases[] = {
        {"an amount change, then an increment change",
         make_item("2025-01", 1000, 100, {{"2025-03", 5000, {}}, {"2025-05", {}, 50}}), "2025-06",
         months({{"2025-01", 1000}, {"2025-02", 1100}, {"2025-03", 5000}, {"2025-04", 5100}, {"2025-05", 5150},
                 {"2025-06", 5200}})},
        {"the running value is not rounded, across a year",
         make_item("2025-11", 100, 0.333), "2026-03",
         months({{"2025-11", 100}, {"2025-12", 100.33}, {"2026-01", 100.67}, {"2026-02", 101}, {"2026-03", 101.33}})},
        {"changes in the start month, with an end",
         make_item("2025-01", 1000, 10, {{"2025-01", 900, 20}, {"2025-01", {}, 30}}, "2025-03"), "2026-03",
         months({{"2025-01", 900}, {"2025-02", 930}, {"2025-03", 960}})},
        {"the last change of a month decides each value",
         make_item("2025-01", 0, 1, {{"2025-02", 50, 5}, {"2025-02", 70, {}}}), "2025-03",
         months({{"2025-01", 0}, {"2025-02", 70}, {"2025-03", 75}})},
        {"a change before the start does nothing", make_item("2025-05", 10, 0, {{"2025-01", 99, 9}}), "2025-06",
         months({{"2025-05", 10}, {"2025-06", 10}})},
        {"start after the month", make_item("2026-05", 10, 1), "2026-04", {}},
        {"end equal to the month", make_item("2026-03", 10, 1, {}, "2026-04"), "2026-04",
         months({{"2026-03", 10}, {"2026-04", 11}})},
        {"end after the month", make_item("2026-03", 10, 1, {}, "2027-01"), "2026-04",
         months({{"2026-03", 10}, {"2026-04", 11}})},
        {"going down", make_item("2025-12", -10, -2.5), "2026-02",
         months({{"2025-12", -10}, {"2026-01", -12.5}, {"2026-02", -15}})},
        {"halfway cents away from zero", make_item("2025-01", 0.125, -0.25), "2025-02",
         months({{"2025-01", 0.13}, {"2025-02", -0.13}})},
        {"several years", make_item("2023-12", 1, 1), "2025-01",
         [] {
             std::vector<ManualMonth> out;
             for (int i = 0; i < 14; ++i) {
                 const int index = 11 + i;  // months since 2023-01
                 // i = 0 has index 11, which is 2023-12; i = 13 has index 24, which is 2025-01
                 // with the value 14.
                 out.push_back({fmt::format("{:04}-{:02}", 2023 + index / 12, index % 12 + 1), 1.0 + i});
             }
             return out;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_manual_item(c.item, c.month), c.expected) << c.what;
}

TEST(ManualExpansion, NextMonthRollsOverTheYear) {
    EXPECT_EQ(next_month("2025-12"), "2026-01");
    EXPECT_EQ(next_month("2025-09"), "2025-10");
    EXPECT_EQ(next_month("0999-12"), "1000-01");
}

// The month after 9999-12 needs a five-digit year, and as text "10000-01" sorts before "9999-12",
// so a loop ended by comparing texts would run on.
TEST(ManualExpansion, StopsAtTheLastFourDigitYear) {
    const auto result = expand_manual_item(make_item("9999-11", 1, 0), "9999-12");
    EXPECT_EQ(result, months({{"9999-11", 1}, {"9999-12", 1}}));
}

TEST(ManualExpansion, SummaryUpToAMonth) {
    Item item = make_item("2025-01", 1000, 100, {{"2024-01", 1, {}}, {"2025-03", 5000, {}}, {"2030-01", 2, {}}});
    item.type = " t ";
    // All three changes are counted, even those before the start and after 2025-04, but only the
    // one of 2025-03 acts: 5000 + 100 = 5100.
    const ManualItemSummary summary = summarize_manual_item(item, "2025-04");
    EXPECT_EQ(summary.name, "Gold");
    EXPECT_EQ(summary.category, " Metals ");
    EXPECT_EQ(summary.type, " t ");
    EXPECT_EQ(summary.changes, 3u);
    ASSERT_TRUE(summary.current.has_value());
    EXPECT_EQ(*summary.current, (ManualMonth{"2025-04", 5100}));
    EXPECT_FALSE(summarize_manual_item(item, "2024-12").current.has_value());
    EXPECT_EQ(collect_manual_item_summaries({item, make_item("2026-01", 1, 0)}, "2025-04").size(), 2u);
}

TEST(ManualExpansion, SummaryJson) {
    Item item = make_item("2025-01", 1000.5, 0.1, {{"2025-02", {}, 1}}, "2025-02");
    item.kind = Kind::Income;
    item.type = "passive";
    // The item ended in 2025-02, so current stays at that month: 1000.5 plus the new step 1, not
    // 0.1.
    EXPECT_EQ(json::to_json_text(summarize_manual_item(item, "2026-01")),
              R"({"name":"Gold","kind":"income","type":"passive","category":" Metals ","start":"2025-01",)"
              R"("end":"2025-02","amount":1000.5,"increment":0.1,"changes":1,"current":["2025-02",1001.5]})");
    Item bare = make_item("2026-02", 1, 0);
    // JSON has no NaN, so this amount is written as null.
    bare.amount = std::nan("");
    EXPECT_EQ(json::to_json_text(summarize_manual_item(bare, "2026-01")),
              R"({"name":"Gold","kind":"asset","type":null,"category":" Metals ","start":"2026-02",)"
              R"("end":null,"amount":null,"increment":0.0,"changes":0,"current":null})");
}

}  // namespace
}  // namespace kz
