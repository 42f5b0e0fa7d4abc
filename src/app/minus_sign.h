// The minus signs an amount may carry: the ASCII hyphen-minus, and U+2212
// MINUS SIGN, which spreadsheet programs write in formatted numbers
// ("−77.03"). Read as anything but a minus, such an amount would come out
// with the wrong sign.
#pragma once

#include <cstddef>
#include <string_view>

namespace kz {

// The length in bytes of the minus sign the text starts with; 0 for none.
std::size_t leading_minus_sign(std::string_view text);

// Whether the text holds a minus sign anywhere.
bool has_minus_sign(std::string_view text);

}  // namespace kz
