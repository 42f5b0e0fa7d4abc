/*
 * Turns text into percent escapes and back, and replaces what is not well-formed UTF-8. Decoding
 * collects the raw bytes of the whole text before to_valid_utf8 checks them, because one character
 * may be spread over several escapes. That check walks the bytes, copying each well-formed
 * sequence and putting one replacement character for each ill-formed stretch. Encoding does not
 * check its input, so a stray byte such as FF is written as %FF and decodes to U+FFFD.
 */
#include "app/percent_decode.h"

#include <fmt/format.h>

namespace kz {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Taken as unsigned, since a plain char may be negative for bytes from 80 up and would not
        // format as two digits.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            // A character of several bytes gives several escapes: C3 A9 becomes "%C3%A9". A slash
            // is escaped too, so a path encoded whole loses its separators.
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence starting at bytes[i], or 0.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = b(i);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte shuts out overlong forms after E0 and F0, and values above
        // U+10FFFF after F4.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the bytes after the lead are read, as a sequence cut off by the end of the
    // text would be read past it.
    if (i + length > bytes.size()) return 0;
    if (b(i + 1) < low || b(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// How many bytes of an ill-formed sequence one replacement character stands
// for: the lead byte and the continuation bytes that could still have been
// part of a valid sequence (the "maximal subpart" practice).
std::size_t ill_formed_length(std::string_view bytes, std::size_t i) {
    std::size_t k = i + 1;
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t expected = lead >= 0xF0 && lead <= 0xF4 ? 4
                                 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xC2 && lead <= 0xDF ? 2
                                                                : 1;
    while (k < bytes.size() && k < i + expected &&
           (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80) {
        // The prefix up to k must still be a possible start of a valid sequence.
        std::string probe(bytes.substr(i, k - i + 1));
        // The missing bytes are filled with 80, which fits every place after the second. E2 82 41
        // gives the probe E2 82 80, which passes, so two bytes share one replacement; ED A0 fails
        // at once and ED stands alone.
        probe.append(expected - probe.size(), '\x80');
        if (utf8_sequence_length(probe, 0) == 0) break;
        ++k;
    }
    return k - i;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = utf8_sequence_length(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // At least 1, so the loop always moves on.
            i += ill_formed_length(bytes, i);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; a "%" too near the end is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_digit_value(text[i + 1]);
            const int lo = hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%4A" gives 4 * 16 + 10 = 74, the letter J. The result is not scanned again, so
                // "%2541" becomes "%41".
                raw.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(text[i]);
    }
    return to_valid_utf8(raw);
}

}  // namespace kz
