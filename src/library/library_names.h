// The two text operations by which the plugin library names and finds
// plugins: slugs for library paths and "@domain" texts for senders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz {

// ASCII letters lower-cased and digits kept; every run of other characters
// becomes one "-", never at either end. Possibly empty.
std::string slugify(std::string_view text);

// "@" and the lower-cased domain of an address or bare domain; none when it
// has no dot, holds white space or is empty.
std::optional<std::string> email_domain_of(std::string_view address);

}  // namespace kz
