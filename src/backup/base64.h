// Standard base64 (RFC 4648, section 4) with "=" padding, read strictly: the
// padding must be there and canonical, nothing outside the alphabet, and no
// set bits in what the last character leaves unused.
#pragma once

#include <string>
#include <string_view>

#include "app/error.h"

namespace kz {

std::string base64_encode(std::string_view bytes);

// Invalid with "Invalid symbol {}, offset {}.", "Invalid input length: {}",
// "Invalid last symbol {}, offset {}." or "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

}  // namespace kz
