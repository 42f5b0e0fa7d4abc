// JSON replies from the library's web service, read the way the program
// reads its own records: a key given twice is an error, not a silent
// choice of the last one.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace kz {

// The parsed value, or the parser's text, or "duplicate field `{}`".
std::expected<nlohmann::json, std::string> parse_json_refusing_duplicates(std::string_view body);

}  // namespace kz
