// The parser-plugin check that the plugin listing and the plugin-file
// commands use: a text read and compiled the way a run compiles it.
#pragma once

#include <string_view>

#include "library/plugin_files.h"

namespace kz {

// Name and description whenever the text reads; the compile problems.
PluginTextSummary parser_text_summary(std::string_view text);

// parser_text_summary as the listing's ParserTextCheck.
ParserTextCheck parser_text_check();

}  // namespace kz
