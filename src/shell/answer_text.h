// The text of a command's answer as it crosses to the page.
#pragma once

#include <string>

namespace kz {

// The JSON text with each character beyond ASCII written as its \u escape
// (a pair of them beyond the Basic Multilingual Plane), where that makes the
// text no larger than the 16-bit string the page would otherwise be given:
// a page string holding a single non-ASCII character takes two bytes for
// every character, in each process and in the parse, so a few umlauts or
// euro signs in megabytes of rows double what crosses. The JSON means the
// same either way: such characters occur only inside its strings. Text that
// is already ASCII, mostly beyond ASCII, or not UTF-8 comes back unchanged.
std::string ascii_json_text(std::string text);

}  // namespace kz
