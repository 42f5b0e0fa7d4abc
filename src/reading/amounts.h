// Amounts as statements write them: thousands separators in Indian or
// Western grouping, a decimal comma, currency signs and abbreviations,
// parentheses or a minus sign for money out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz {

// The signed number of an amount text, or none when it holds none (or one
// too large to be finite, or marks that group nothing). With both a point
// and a comma the last is the decimal mark ("1.150,00", "1,150.00"); a lone
// point is, and a lone comma is unless it groups thousands ("12,80", "0,125"
// but "1,234"); several points or commas group ("1.234.567"). ",-" after the
// digits marks a whole amount ("12,-"), not a minus.
std::optional<double> parse_amount(std::string_view text);

// Only the ASCII digits and points of the text, in order.
std::string keep_amount_chars(std::string_view text);

}  // namespace kz
