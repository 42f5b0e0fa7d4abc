// Trimming and case folding of user-written names by the Unicode rules, so
// that names which look alike to the user compare alike to the program.
#pragma once

#include <string>
#include <string_view>

namespace kz {

// `text` without the characters of the Unicode White_Space property at
// either end. The text is taken as UTF-8; a byte that is not part of a valid
// sequence is not white space.
std::string_view trim_white_space(std::string_view text);

// The full Unicode lower-case mapping of every character (one character may
// become several, and a capital sigma at the end of a word becomes a final
// sigma), independent of any locale.
std::string unicode_lower(std::string_view text);

}  // namespace kz
