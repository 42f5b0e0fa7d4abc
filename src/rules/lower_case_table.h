// The full Unicode lower-case mapping as data, sorted by code point.
#pragma once

#include <array>

namespace kz {

struct LowerCasePair {
    char32_t from;
    char32_t to;
};

// Code points whose lower-case form is more than one code point.
struct LowerCaseExpansion {
    char32_t from;
    char32_t to[3];
};

extern const std::array<LowerCasePair, 1432> kLowerCasePairs;
extern const std::array<LowerCaseExpansion, 1> kLowerCaseExpansions;

}  // namespace kz
