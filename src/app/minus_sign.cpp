/*
 * Finds minus signs by comparing UTF-8 bytes, without decoding the text.
 */
#include "app/minus_sign.h"

namespace kz {
namespace {

constexpr std::string_view kMinusSign = "\u2212";

}  // namespace

std::size_t leading_minus_sign(std::string_view text) {
    if (text.starts_with('-')) return 1;
    // U+2212 takes three bytes in UTF-8, so its length is 3.
    if (text.starts_with(kMinusSign)) return kMinusSign.size();
    return 0;
}

bool has_minus_sign(std::string_view text) {
    return text.find('-') != std::string_view::npos || text.find(kMinusSign) != std::string_view::npos;
}

}  // namespace kz
