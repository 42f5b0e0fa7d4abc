// Base64 of RFC 4648 in its standard alphabet ("+", "/", "=" padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"

namespace kz {

std::string base64_encode(std::string_view bytes);

// None when `text` is not canonical padded base64 (a stray character, a
// missing or misplaced "=", or bits left over in the last group).
std::optional<std::string> base64_decode(std::string_view text);

// The same reading, with the reason for a refusal as an Invalid error:
// "Invalid symbol {}, offset {}." (the byte's value, its position),
// "Invalid input length: {}", "Invalid last symbol {}, offset {}." (unused
// bits set) or "Invalid padding".
Result<std::string> base64_decode_checked(std::string_view text);

}  // namespace kz
