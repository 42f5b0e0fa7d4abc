// The scan that keeps a user's own data out of a plugin shared with the
// public library: a fixed, ordered table of patterns (account and card
// numbers, IBANs, phone numbers, e-mail addresses, national ids, names),
// one finding per hit that no earlier row already took on its line, and a
// masked excerpt so the warning never repeats the data it warns about.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

struct PersonalDataPattern {
    std::string label;
    // Matched against a line padded with one non-word character at each
    // end; group 1 is the hit itself (see the scan for why).
    std::unique_ptr<const RE2> pattern;
    std::function<bool(std::string_view hit)> check;
};

struct PersonalDataFinding {
    std::string text;  // masked
    std::string label;
    std::size_t line = 0;

    bool operator==(const PersonalDataFinding&) const = default;
};

// Built once, on first use, then shared read-only by every thread.
const std::vector<PersonalDataPattern>& personal_data_patterns();

// Ordered by line, then table row, then position in the line.
std::vector<PersonalDataFinding> scan_personal_data(std::string_view text);

// The mod-97 check of an IBAN, white space ignored.
bool iban_checksum_ok(std::string_view hit);

// The first two characters, then one "*" for each further one, at most 12.
std::string mask_personal_data(std::string_view hit);

// Appends one problem text per finding, in order.
void personal_data_problems(std::vector<PersonalDataFinding> findings, std::vector<std::string>& problems);

}  // namespace kz
