// How scalar texts of YAML files read as numbers and booleans.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kz::scalars {

// Optional "+" (and "-" when signed); decimal with single underscores between
// digits and no leading zero, or 0x / 0o / 0b. Surrounding white space ignored.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
std::optional<std::int64_t> parse_signed(std::string_view text);

// .inf / .nan in any case (with a sign for .inf), else a finite decimal.
std::optional<double> parse_float(std::string_view text);

// true/false/yes/no/on/off/y/n in any case.
std::optional<bool> parse_bool(std::string_view text);

}  // namespace kz::scalars
