// Strict UTF-8 checking for texts that come from outside.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kz {

// The byte index of the first sequence that is not UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included), or none when all is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace kz
