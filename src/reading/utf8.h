// Strict UTF-8 checking for texts that come from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

// The byte index of the first sequence that is not UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included), or none when all is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// One code point (at most U+10FFFF, no surrogate) appended as UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

// UTF-16 code units as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace kz
