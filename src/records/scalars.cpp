/*
 * Turns the text of a YAML scalar into an integer, a float or a boolean, or into no value when the
 * text does not fit. Each parser first trims white space. The two integer parsers then take off
 * the sign themselves and share one reader for the digits, which knows nothing of signs, and apply
 * their own range limits to its result.
 */
#include "records/scalars.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "app/unicode_text.h"

namespace kz::scalars {
namespace {

// YAML's white space is ASCII, whatever the locale says.
bool is_yaml_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view t) {
    while (!t.empty() && is_yaml_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_yaml_space(t.back())) t.remove_suffix(1);
    return t;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every base in use, so the caller's one comparison with the base refuses it.
    return 99;
}

// The magnitude of an unsigned number text (no sign), or none.
std::optional<std::uint64_t> magnitude(std::string_view t) {
    if (t.empty()) return std::nullopt;
    unsigned base = 10;
    // A bare "0x" is too short to count as a prefix; it stays decimal and fails below for its
    // leading zero.
    if (t.size() > 2 && t[0] == '0') {
        const char p = ascii_lower(t[1]);
        if (p == 'x') base = 16;
        if (p == 'o') base = 8;
        if (p == 'b') base = 2;
        if (base != 10) t.remove_prefix(2);
    }
    if (base == 10) {
        if (t.size() > 1 && t[0] == '0') return std::nullopt;  // no leading zero
        // Underscores may only stand singly between digits: 1_000 reads as 1000, while _1, 1_ and
        // 1__0 are refused.
        if (t.front() == '_' || t.back() == '_' || t.find("__") != std::string_view::npos) return std::nullopt;
    }
    std::uint64_t value = 0;
    bool any = false;
    for (char c : t) {
        if (c == '_' && base == 10) continue;
        const int d = digit_value(c);
        if (d >= static_cast<int>(base)) return std::nullopt;
        // Tested before multiplying, as the product could wrap unnoticed. With 1844674407370955161
        // read so far in base 10, a next digit of 5 just fits and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) return std::nullopt;
        value = value * base + d;
        any = true;
    }
    if (!any) return std::nullopt;
    return value;
}

}  // namespace

// A minus sign is not taken off here, so it reaches the digit reader and fails, even for -0.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    std::string_view t = trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    auto v = magnitude(t);
    if (!v || *v > max) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
    std::string_view t = trim(text);
    bool negative = false;
    // The sign comes before the base prefix, so -0x10 gives -16.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    auto v = magnitude(t);
    if (!v) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (*v > max + 1) return std::nullopt;
        // The magnitude 9223372036854775808 does not fit a signed 64-bit integer, so it cannot be
        // converted and then negated; the minimum is returned directly.
        return *v == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*v);
    }
    if (*v > max) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

std::optional<double> parse_float(std::string_view text) {
    std::string_view t = trim(text);
    const std::string l = ascii_lower(t);
    if (l == ".inf" || l == "+.inf") return std::numeric_limits<double>::infinity();
    if (l == "-.inf") return -std::numeric_limits<double>::infinity();
    if (l == ".nan") return std::numeric_limits<double>::quiet_NaN();
    if (t.empty()) return std::nullopt;
    std::string_view digits = t;
    // from_chars accepts a leading minus but no plus.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::general);
    // The whole text must be used up, so 1.5kg is refused, and so is 1e999, which is out of range.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    // from_chars reads "inf" and "nan" as words; only digits count here.
    for (char c : digits) {
        const char letter = ascii_lower(c);
        if (letter >= 'a' && letter <= 'z' && letter != 'e') return std::nullopt;
    }
    return value;
}

// Digits are no booleans here: 1 and 0 give no value, as does empty text.
std::optional<bool> parse_bool(std::string_view text) {
    const std::string l = ascii_lower(trim(text));
    if (l == "true" || l == "yes" || l == "on" || l == "y") return true;
    if (l == "false" || l == "no" || l == "off" || l == "n") return false;
    return std::nullopt;
}

}  // namespace kz::scalars
