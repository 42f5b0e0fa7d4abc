// What the interface shows of manual-items.yaml: where it is, whether it is
// there, and either each item's current value or the file's problems. Reads
// the file only; never the database.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "manual/expansion.h"

namespace kz {

struct ManualItemsInfo {
    std::string path;
    bool exists = false;
    std::vector<ManualItemSummary> items;
    std::vector<std::string> errors;  // the file's problems, without the file name in front
};

template <>
struct RecordTraits<ManualItemsInfo> {
    static constexpr std::string_view name = "ManualItemsInfo";
    static constexpr auto fields = std::make_tuple(
        field("path", &ManualItemsInfo::path), field("exists", &ManualItemsInfo::exists),
        field("items", &ManualItemsInfo::items), field("errors", &ManualItemsInfo::errors));
};

// The items' values up to `month` ("YYYY-MM"); a file that cannot be read
// shows why in `errors`.
ManualItemsInfo read_manual_items_info(const std::filesystem::path& plugins_dir, std::string_view month);

// The manual_items_info command: `month` is the current local month.
Result<ManualItemsInfo> manual_items_info_for_store(const std::filesystem::path& plugins_dir,
                                                    std::string_view month);

}  // namespace kz
