/*
 * Looks up a code point's general category in GLib's Unicode tables.
 */
#include "app/format_characters.h"

#include <glib.h>

namespace kz {

bool is_format_character(char32_t c) { return g_unichar_type(static_cast<gunichar>(c)) == G_UNICODE_FORMAT; }

}  // namespace kz
