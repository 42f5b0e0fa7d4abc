// Base64 of RFC 4648 in its standard alphabet ("+", "/", "=" padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz {

std::string base64_encode(std::string_view bytes);

// None when `text` is not canonical padded base64 (a stray character, a
// missing or misplaced "=", or bits left over in the last group).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kz
