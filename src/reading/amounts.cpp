#include "reading/amounts.h"

#include <charconv>
#include <cmath>

#include "app/minus_sign.h"
#include "app/unicode_text.h"

namespace kz {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The digits, points and commas of the text, in order, without the point of
// a currency abbreviation before the first digit ("Rs.500"): left in, that
// point would become the decimal point and turn 500 into 0.5.
std::string number_chars(std::string_view text) {
    std::string out;
    bool seen_digit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            seen_digit = true;
            out += c;
        } else if (c == ',') {
            out += c;
        } else if (c == '.') {
            if (!seen_digit && i > 0 && is_ascii_letter(text[i - 1])) continue;
            out += c;
        }
    }
    return out;
}

// A last comma followed by one or two digits and no point is the decimal
// point, as continental statements write it ("12,80", "1.150,00"); dropped
// as a separator, it would make the amount a hundred or ten times too large.
// Three digits after it ("1,234"), or a point after it ("1,19,906.77"), keep
// the comma a thousands separator.
bool has_decimal_comma(std::string_view chars) {
    const std::size_t comma = chars.rfind(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view after = chars.substr(comma + 1);
    return !after.empty() && after.size() <= 2 && after.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string decimal_text(std::string_view chars) {
    std::string out;
    if (has_decimal_comma(chars)) {
        const std::size_t comma = chars.rfind(',');
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (is_digit(chars[i])) out += chars[i];
            else if (i == comma) out += '.';
        }
        return out;
    }
    for (char c : chars) {
        if (c != ',') out += c;
    }
    return out;
}

}  // namespace

std::string keep_amount_chars(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (is_digit(c) || c == '.') out += c;
    }
    return out;
}

std::optional<double> parse_amount(std::string_view raw) {
    const std::string_view text = trim_white_space(raw);
    const bool negative = (!text.empty() && text.front() == '(' && text.back() == ')') ||
                          has_minus_sign(text);
    const std::string kept = decimal_text(number_chars(text));
    if (kept.empty() || kept == ".") return std::nullopt;
    const std::size_t first_point = kept.find('.');
    if (first_point != std::string::npos && kept.find('.', first_point + 1) != std::string::npos) return std::nullopt;
    // from_chars wants a digit before the point; "12." and ".5" are amounts here.
    std::string number = kept.front() == '.' ? "0" + kept : kept;
    if (number.back() == '.') number.pop_back();
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return negative && value != 0 ? -value : value;  // no negative zero
}

}  // namespace kz
