// Unicode-aware text operations shared by the plugin formats and the parser
// engine: white space is every character with the White_Space property, and
// lower-casing is full Unicode lower-casing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kz {

bool is_white_space(char32_t c);

// One character of a text and its length in bytes.
struct DecodedChar {
    char32_t c;
    std::size_t length;
};

// The character that starts at byte i (i < text.size()); a byte that starts
// no well-formed sequence stands alone as U+FFFD, so it is never white space.
DecodedChar decode_at(std::string_view text, std::size_t i);

// The text without white space at either end.
std::string_view trim_white_space(std::string_view text);

// Split at white space, empty pieces dropped, joined with single spaces.
std::string collapse_whitespace(std::string_view text);

// The text without any white-space character.
std::string strip_whitespace(std::string_view text);

// ASCII letters folded to lower case, every other byte kept: for protocol and
// format words, whatever the locale.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Full Unicode lower-casing, the same in every locale; bytes that are not UTF-8 are kept as they are,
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

// The bidirectional format characters of has_control_or_bidi_format.
bool is_bidi_format(char32_t c);

// The text with every bidirectional format character taken out.
std::string without_bidi_format(std::string_view text);

// The lines of a text split at "\n", a "\r" before each "\n" dropped; a final
// "\n" starts no further line, and an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

// The pieces between runs of white space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// The number of characters (Unicode scalar values; a byte that starts no
// well-formed sequence counts as one).
std::size_t character_count(std::string_view text);

// The text's first `count` characters, never splitting one.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace kz
