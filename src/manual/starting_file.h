// The starting manual-items.yaml: its keys explained in comments, an example
// to copy, and an empty list of items, so that as written it holds nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/error.h"

namespace kz {

extern const std::string_view kManualItemsStartingText;

// Writes the plugin-format guides into the plugins folder; the caller
// supplies the real one.
using WriteFormatGuides = std::function<Result<void>(const std::filesystem::path& plugins_dir)>;

// The create_manual_items_file command: writes the guides and the starting
// file when there is nothing at the file's path, and answers the path either
// way. An existing file is never replaced, whatever it holds.
Result<std::string> create_manual_items_template(const std::filesystem::path& plugins_dir,
                                                 const WriteFormatGuides& write_format_guides);

}  // namespace kz
