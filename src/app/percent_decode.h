#pragma once

#include <string>
#include <string_view>

namespace kz {

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
// Byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text);

// RFC 3986 unreserved bytes as they are, every other byte as %XX.
std::string percent_encode(std::string_view text);

// Replaces every ill-formed UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace kz
