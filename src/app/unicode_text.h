// Unicode-aware text operations shared by the plugin formats and the parser
// engine: white space is every character with the White_Space property, and
// lower-casing is full Unicode lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace kz {

bool is_white_space(char32_t c);

// The text without white space at either end.
std::string_view trim_white_space(std::string_view text);

// Split at white space, empty pieces dropped, joined with single spaces.
std::string collapse_whitespace(std::string_view text);

// The text without any white-space character.
std::string strip_whitespace(std::string_view text);

// Full Unicode lower-casing; bytes that are not UTF-8 are kept as they are,
// with only ASCII letters folded around them.
std::string unicode_lower(std::string_view text);

// Whether the text holds any white-space character.
bool has_white_space(std::string_view text);

// Equal when ASCII letters are folded to lower case (protocol words, e-mail
// addresses); other bytes compare as they are.
bool ascii_iequals(std::string_view a, std::string_view b);

// Whether the text holds a control character (C0, DEL, C1) or a character
// that steers bidirectional display (marks, embeddings, overrides,
// isolates): either can make a name look like another.
bool has_control_or_bidi_format(std::string_view text);

}  // namespace kz
