#include "shell/answer_text.h"

#include <cstdint>
#include <string_view>

namespace kz {
namespace {

// The code point of the well-formed UTF-8 sequence at `at` and its length,
// or a length of 0 where the bytes there are not one.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

Decoded decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    // The length is tested before the byte is read, so a sequence cut short by the end of the text
    // fails without a read past it.
    const auto tail = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return i < left && byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    const auto bits = [&](std::size_t n) { return static_cast<char32_t>(byte(n) & 0x3F); };
    if (lead >= 0xC2 && lead <= 0xDF && tail(1)) return {(char32_t(lead & 0x1F) << 6) | bits(1), 2};
    // The narrower ranges for the second byte refuse overlong forms after E0 and surrogates after
    // ED.
    const bool three = (lead == 0xE0 && tail(1, 0xA0)) || (lead == 0xED && tail(1, 0x80, 0x9F)) ||
                       (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && tail(1));
    if (three && tail(2)) return {(char32_t(lead & 0x0F) << 12) | (bits(1) << 6) | bits(2), 3};
    // After F0 a second byte under 90 would be overlong; after F4 one over 8F would pass U+10FFFF.
    const bool four = (lead == 0xF0 && tail(1, 0x90)) || (lead >= 0xF1 && lead <= 0xF3 && tail(1)) ||
                      (lead == 0xF4 && tail(1, 0x80, 0x8F));
    if (four && tail(2) && tail(3)) {
        return {(char32_t(lead & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3), 4};
    }
    return {};
}

void append_escape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                           kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

bool is_ascii(std::string_view text) {
    // Eight bytes at a time: the common answer is megabytes of ASCII.
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        __builtin_memcpy(&word, text.data() + i, 8);
        // The mask picks the top bit of each byte, so byte order makes no difference.
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string ascii_json_text(std::string text) {
    if (is_ascii(text)) return text;
    // The sizes first: characters (as the page counts them, in UTF-16 units)
    // and the escaped text's bytes.
    std::size_t units = 0;
    std::size_t escaped = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++units;
            ++escaped;
            ++i;
            continue;
        }
        const auto [code, length] = decode_utf8(text, i);
        if (length == 0) return text;
        const std::size_t pair = code > 0xFFFF ? 2 : 1;
        units += pair;
        escaped += 6 * pair;
        i += length;
    }
    // Escapes are used only at two bytes or less per UTF-16 unit. "abcd" and U+00E9 make 5 units
    // and 10 bytes, so they are escaped; "abc" and U+00E9 make 4 units and 9 bytes, so they are
    // not.
    if (escaped > 2 * units) return text;

    std::string out;
    out.reserve(escaped);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t plain = i;
        while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
        out.append(text, i, plain - i);
        i = plain;
        if (i == text.size()) break;
        // A length of 0 cannot occur here, since the first pass has decoded the whole text;
        // without that pass the loop could stand still.
        const auto [code, length] = decode_utf8(text, i);
        if (code > 0xFFFF) {
            // U+1F600 leaves F600 here, which gives the surrogate pair d83d and de00.
            const char32_t above = code - 0x10000;
            append_escape(out, 0xD800 + (above >> 10));
            append_escape(out, 0xDC00 + (above & 0x3FF));
        } else {
            append_escape(out, code);
        }
        i += length;
    }
    return out;
}

}  // namespace kz
