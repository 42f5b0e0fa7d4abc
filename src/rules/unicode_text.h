// Case and white space of texts written by people (plugin names, rule types,
// goals), by the Unicode rules rather than the C locale's, so the result is
// the same on every machine.
#pragma once

#include <string>
#include <string_view>

namespace kz {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// White space removed from both ends. Bytes that are not UTF-8 are kept.
std::string trim_white_space(std::string_view text);

// The full Unicode lower-case mapping of every character, independent of the
// locale. Bytes that are not UTF-8 are kept as they are.
std::string lower_case(std::string_view text);

}  // namespace kz
