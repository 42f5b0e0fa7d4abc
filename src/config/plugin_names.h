// What a plugin file's name says about it.
#pragma once

#include <optional>
#include <string_view>

#include "app/error.h"
#include "records/enums.h"

namespace kz {

// Lower-cased, ending in .yaml or .yml: "parser" anywhere makes a parser
// plugin, else "rule" a rule plugin; anything else is no plugin.
std::optional<PluginKind> plugin_kind_of_file(std::string_view file_name);

// Refuses empty names, path separators, NUL, a leading ".", and names of no plugin kind.
Result<void> check_plugin_file_name(std::string_view file_name);

}  // namespace kz
