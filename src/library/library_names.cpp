/*
 * Makes a lower-case ASCII slug from free text and an "@domain" text from an address; the two
 * functions share no state.
 */
#include "library/library_names.h"

#include "app/unicode_text.h"

namespace kz {

// A "-" goes in only after a kept character, so " My Bank -- 2!" grows to "my-bank-2-" and loses
// its last "-" at the end.
std::string slugify(std::string_view text) {
    std::string slug;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += c;
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';  // each byte of a character outside ASCII lands here too
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

std::optional<std::string> email_domain_of(std::string_view address) {
    std::string_view part = trim_white_space(address);
    if (const auto at = part.rfind('@'); at != std::string_view::npos) part = part.substr(at + 1);
    // Space after the "@" goes too: "a@ B.com" gives "@b.com".
    part = trim_white_space(part);
    if (part.empty()) return std::nullopt;
    std::string domain(part);
    for (char& c : domain) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (domain.find('.') == std::string::npos || has_white_space(domain)) return std::nullopt;
    return "@" + domain;
}

}  // namespace kz
