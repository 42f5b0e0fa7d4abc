#include "kvr/amounts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <locale.h>
#include <stdlib.h>

#include "app/minus_sign.h"
#include "app/unicode_text.h"

namespace kz {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits-point-exponent form, without the sign.
bool is_decimal_form(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (is_digit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i == text.size()) return true;
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), is_digit);
}

}  // namespace

std::string amount_text(double amount) {
    const double rounded = std::round(amount * 100.0) / 100.0;
    char buffer[400];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
    return std::string(buffer, done.ptr);
}

std::int64_t cents_of(double amount) {
    if (std::isnan(amount)) return 0;
    const double cents = std::round(amount * 100.0);
    // 2^63 itself is the first double past the range.
    if (cents >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (cents < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(cents);
}

std::optional<double> read_decimal(std::string_view field) {
    std::string_view text = trim_white_space(field);
    const std::size_t minus = leading_minus_sign(text);
    const bool negative = minus > 0;
    if (negative) {
        text.remove_prefix(minus);
    } else if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0;
    if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (ascii_iequals(text, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal_form(text)) {
        // from_chars wants a digit before the point.
        std::string digits = text.starts_with('.') ? "0" + std::string(text) : std::string(text);
        const auto done = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (done.ptr != digits.data() + digits.size()) return std::nullopt;
        // An exponent too large overflows to infinity, as a float reader does;
        // the window runs under the user's locale, whose decimal point may be
        // a comma, so the reading is pinned to the C locale.
        if (done.ec == std::errc::result_out_of_range) {
            static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", nullptr);
            value = strtod_l(digits.c_str(), nullptr, c_numbers);
        }
    } else {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace kz
