// What one decoded PDF content stream shows as text, counted by a scanner of
// its own over the bytes: the text-showing operators (Tj, TJ, ' and ") and
// the bytes of the strings they show. Building an object for every token
// cost more than extracting the text; a byte loop costs a small part of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace kz {

struct TextCost {
    std::uint64_t shows = 0;
    std::uint64_t bytes = 0;
};

// The cost of the XObject a `Do` draws, given its name operand as written
// with the slash ("/Fm1") and #-escapes decoded.
using XObjectTextCost = std::function<TextCost(std::string_view name)>;

// Counts shows and shown bytes in order and returns as soon as either count
// exceeds `limit`. Strings count their decoded bytes (escapes, octal codes,
// line ends), hex strings half their digits, a TJ array the strings it holds
// directly; comments and inline image data count nothing. Damaged content
// counts as far as it can be read.
TextCost content_text_cost(std::string_view content, const TextCost& limit, const XObjectTextCost& xobject);

}  // namespace kz
