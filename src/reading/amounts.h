// Amounts as statements write them: thousands separators in Indian or
// Western grouping, a decimal comma, currency signs and abbreviations,
// parentheses or a minus sign for money out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz {

// The signed number of an amount text, or none when it holds none (or one
// too large to be finite). A last comma followed by one or two digits and no
// point is the decimal point ("12,80", "1.150,00"); other commas group.
std::optional<double> parse_amount(std::string_view text);

// Only the ASCII digits and points of the text, in order.
std::string keep_amount_chars(std::string_view text);

}  // namespace kz
