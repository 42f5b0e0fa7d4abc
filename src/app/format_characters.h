// Format characters (general category Cf): invisible marks such as U+200B
// ZERO WIDTH SPACE, U+FEFF, U+00AD SOFT HYPHEN and the direction marks. A
// text pasted from a page or a PDF often carries them unseen.
#pragma once

namespace kz {

// Whether the character's general category is Cf (Format), by the Unicode
// data GLib carries, which no locale changes.
bool is_format_character(char32_t c);

}  // namespace kz
