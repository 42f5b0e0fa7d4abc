#include "reading/amounts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/minus_sign.h"
#include "app/unicode_text.h"

namespace kz {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ",-" or ",--" right after a digit, with no digit or dash after it, is how
// continental statements write a whole amount ("12,-", "1.150,--"). Read as
// a minus it would turn money in into money out; as ",00" the comma is the
// decimal mark the writer meant.
std::string without_whole_amount_dashes(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find(",-"); at != std::string_view::npos; at = text.find(",-", at + 1)) {
        std::size_t end = at + 2;
        if (end < text.size() && text[end] == '-') ++end;
        const bool after_digit = at > 0 && is_digit(text[at - 1]);
        const bool alone = end == text.size() || (!is_digit(text[end]) && text[end] != '-');
        if (!after_digit || !alone) continue;
        out.append(text.substr(copied, at - copied)).append(",00");
        copied = end;
    }
    return out.append(text.substr(copied));
}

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

// Whether the marks of `whole` (digits and `mark`s only) group thousands as
// people write them: a first group of one to three digits that does not
// start with 0, then groups of three; commas also take the Indian groups of
// two before the last three ("1,19,906").
bool is_grouped(std::string_view whole, char mark) {
    std::size_t begin = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = std::min(whole.find(mark, begin), whole.size());
        const std::size_t size = end - begin;
        const bool last = end == whole.size();
        if (first ? size == 0 || size > 3 || whole[0] == '0' : size != 3 && !(mark == ',' && !last && size == 2)) {
            return false;
        }
        if (last) return true;
        begin = end + 1;
    }
}

// The decimal mark of `chars`, or 0 when its marks only group. When both a
// point and a comma occur, the last of them is the decimal mark ("1.234,56",
// "1,234.56"). A lone point is the decimal mark ("1.150" is 1.15, as that
// ambiguous text has always read); a lone comma is too, unless it groups
// ("1,234" but "12,80", "0,125", "1,2345"). Several points or several commas
// group ("1.234.567").
char decimal_mark(std::string_view chars, std::size_t comma, std::size_t point) {
    if (comma != std::string_view::npos && point != std::string_view::npos) return comma > point ? ',' : '.';
    if (point != std::string_view::npos) return chars.find('.') == point ? '.' : 0;
    if (chars.find(',') != comma) return 0;
    return is_grouped(chars, ',') ? 0 : ',';
}

// The amount's digits with its decimal mark as a point, or none when the
// marks make no amount: a decimal mark written twice, or grouping that
// groups nothing ("1,234,56", "1.2.3"), is refused rather than guessed at.
std::optional<std::string> decimal_text(std::string_view chars) {
    const std::size_t comma = chars.rfind(',');
    const std::size_t point = chars.rfind('.');
    if (comma == std::string_view::npos && point == std::string_view::npos) return std::string(chars);
    const char decimal = decimal_mark(chars, comma, point);
    const std::size_t at = decimal == ',' ? comma : decimal == '.' ? point : std::string_view::npos;
    const std::string_view whole = chars.substr(0, at);
    if (decimal != 0 && whole.find(decimal) != std::string_view::npos) return std::nullopt;
    const char group = (decimal == ',' || (decimal == 0 && comma == std::string_view::npos)) ? '.' : ',';
    if (whole.find(group) != std::string_view::npos && !is_grouped(whole, group)) return std::nullopt;
    std::string out;
    out.reserve(chars.size());
    for (char c : whole) {
        if (is_digit(c)) out += c;
    }
    if (decimal != 0) out.append(".").append(chars.substr(at + 1));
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
    std::string_view text = trim_white_space(raw);
    std::string whole_amount;
    if (text.find(",-") != std::string_view::npos) {
        whole_amount = without_whole_amount_dashes(text);
        text = whole_amount;
    }
    const bool negative = (!text.empty() && text.front() == '(' && text.back() == ')') ||
                          has_minus_sign(text);
    const auto kept = decimal_text(number_chars(text));
    if (!kept || kept->empty() || *kept == ".") return std::nullopt;
    // from_chars wants a digit before the point; "12." and ".5" are amounts here.
    std::string number = kept->front() == '.' ? "0" + *kept : *kept;
    if (number.back() == '.') number.pop_back();
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return negative && value != 0 ? -value : value;  // no negative zero
}

}  // namespace kz
