/*
 * Trims and lower-cases UTF-8 text one character at a time. Both text functions step through their
 * input with decode and treat a byte it rejects as a unit of its own, so damaged input neither
 * stops them nor loses bytes. Lower-casing looks characters up in the tables of lower_case_table.h
 * and encodes the result again, so the output can differ in length from the input.
 */
#include "rules/unicode_text.h"

#include <algorithm>
#include <optional>

#include "rules/lower_case_table.h"

namespace kz {
namespace {

struct Decoded {
    char32_t code;
    std::size_t length;
};

// One UTF-8 sequence at the start of `text`, or none for a byte that does not
// begin a valid one.
std::optional<Decoded> decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return Decoded{first, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code that needs a sequence of this length; anything below it is an overlong
    // form and is refused at the end. C0 80, for example, decodes to 0, which is under 0x80.
    char32_t minimum = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, code = first & 0x1F, minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Decoded{code, length};
}

// Picks the shortest encoding and checks no range itself. U+00E9 takes the second branch and
// becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_lower(std::string& out, char32_t c) {
    if (c >= 'A' && c <= 'Z') {
        out += static_cast<char>(c - 'A' + 'a');
        return;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    // This is a binary search, so kLowerCasePairs must stay sorted by `from`; out of order,
    // entries could be missed.
    const auto pair = std::lower_bound(kLowerCasePairs.begin(), kLowerCasePairs.end(), c,
                                       [](const LowerCasePair& p, char32_t v) { return p.from < v; });
    if (pair != kLowerCasePairs.end() && pair->from == c) {
        append_utf8(out, pair->to);
        return;
    }
    for (const auto& expansion : kLowerCaseExpansions) {
        if (expansion.from != c) continue;
        for (char32_t part : expansion.to) {
            // A zero part is filler and is skipped, not written as a NUL.
            if (part != 0) append_utf8(out, part);
        }
        return;
    }
    append_utf8(out, c);
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// For " a b ", begin is set to 1 and end moves to 2, then to 4, giving "a b": the inner space
// stays because a later character moves end past it. Text of white space alone gives an empty
// string.
std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character that is not white space
    bool seen = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode(text.substr(i));
        const std::size_t length = d ? d->length : 1;
        if (!d || !is_white_space(d->code)) {
            if (!seen) begin = i;
            seen = true;
            end = i + length;
        }
        i += length;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode(text.substr(i));
        if (!d) {
            out += text[i];
            ++i;
            continue;
        }
        append_lower(out, d->code);
        i += d->length;
    }
    return out;
}

}  // namespace kz
