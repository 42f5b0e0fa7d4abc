/*
 * Copies a named capture out of a match, so the result outlives the matched text.
 */
#include "reading/parse_output.h"

#include "app/unicode_text.h"

namespace kz {

std::string capture_text(const PatternMatch& match, std::string_view group) {
    const auto text = match.group(group);
    return text ? std::string(trim_white_space(*text)) : std::string();
}

}  // namespace kz
