// The two format guides kept in the plugins folder, for people and for AI
// assistants writing plugins. The built-in bytes (UTF-8, CRLF line ends) are
// the reference: a guide in the folder that differs in any byte is replaced.
#pragma once

#include <filesystem>
#include <string>

#include "app/error.h"

namespace kz {

inline constexpr const char* kParserGuideFile = "PLUGIN_FORMAT.md";
inline constexpr const char* kRuleGuideFile = "RULE_FORMAT.md";

// The built-in texts (also the answers of plugin_format and rule_format).
const std::string& parser_format_guide();
const std::string& rule_format_guide();

// Creates the folder when missing and rewrites each guide that is missing,
// unreadable or different; a guide equal to the built-in text is left alone.
Result<void> write_format_guides(const std::filesystem::path& plugins_folder);

}  // namespace kz
