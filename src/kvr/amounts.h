// How money is written into Kavero's files and read back from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

// The amount rounded half away from zero to two decimals, as the shortest
// plain decimal text that reads back as that value: 12.5, 300, 0.13, -0.
std::string amount_text(double amount);

// Whole cents, half away from zero; NaN is 0 and values past the range take
// the nearest limit.
std::int64_t cents_of(double amount);

// A field's number, trimmed first: an optional sign, then digits with at most
// one decimal point and an optional exponent, or inf, infinity, nan in any
// case. Grouping, currency signs and anything else do not read.
std::optional<double> read_decimal(std::string_view field);

}  // namespace kz
