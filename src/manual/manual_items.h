// manual-items.yaml: amounts that never arrive by e-mail, each described once
// as an item with a first month, a starting amount, a monthly increment and
// later changes. The file is the user's own, so it refuses keys it does not
// know, and every problem is named by item and key.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/enums.h"
#include "records/record.h"

namespace kz {

inline constexpr std::string_view kManualItemsFile = "manual-items.yaml";

struct Change {
    std::string from;
    std::optional<double> amount;
    std::optional<double> increment;
};

struct Item {
    std::string name;
    Kind kind = Kind::Income;
    std::optional<std::string> type;
    std::string category;
    std::optional<std::string> subcategory;
    std::string start;
    std::optional<std::string> end;
    double amount = 0;
    double increment = 0;
    std::vector<Change> changes;
};

struct ManualItems {
    std::vector<Item> items;
};

template <>
struct RecordTraits<Change> {
    static constexpr std::string_view name = "Change";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(field("from", &Change::from, kRequired),
                                                   field("amount", &Change::amount),
                                                   field("increment", &Change::increment));
};

template <>
struct RecordTraits<Item> {
    static constexpr std::string_view name = "Item";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("name", &Item::name, kRequired), field("kind", &Item::kind, kRequired),
        field("type", &Item::type), field("category", &Item::category, kRequired),
        field("subcategory", &Item::subcategory), field("start", &Item::start, kRequired),
        field("end", &Item::end), field("amount", &Item::amount, kRequired),
        field("increment", &Item::increment), field("changes", &Item::changes));
};

template <>
struct RecordTraits<ManualItems> {
    static constexpr std::string_view name = "ManualItems";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(field("items", &ManualItems::items));
};

// A real month written "YYYY-MM": four ASCII digits, a hyphen, and two ASCII
// digits from 01 to 12.
bool is_month_text(std::string_view text);

// The items of the file's text in file order, or every problem that keeps
// the file from being used: one when the text does not read, otherwise one
// per failing check, item by item. One problem refuses the whole file.
std::expected<std::vector<Item>, std::vector<std::string>> parse_manual_items(std::string_view text);

}  // namespace kz
