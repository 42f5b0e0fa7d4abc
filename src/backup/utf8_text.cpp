/*
 * Checks that bytes are well-formed UTF-8 and hands the same view back, copying nothing. The scan
 * steps from lead byte to lead byte: the lead gives the sequence's width and the range of its
 * second byte. The first byte that breaks the form ends the scan, with an error that carries the
 * index of the lead.
 */
#include "backup/utf8_text.h"

namespace kz {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The allowed range of the second byte of a lead byte, which rules out
// overlong forms, surrogates and values past U+10FFFF.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};
        case 0xED: return {0x80, 0x9F};
        case 0xF0: return {0x90, 0xBF};
        case 0xF4: return {0x80, 0x8F};
        default: return {0x80, 0xBF};
    }
}

// Zero marks a byte that cannot start a sequence: 0x80 to 0xBF, then 0xC0 and 0xC1, which could
// only begin overlong forms, and 0xF5 upward, past U+10FFFF.
std::size_t sequence_width(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

Result<std::string_view> utf8_text(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t width = sequence_width(b[i]);
        if (width == 1) {
            ++i;
            continue;
        }
        if (width == 0) return std::unexpected(AppError::invalid("invalid utf-8 sequence of 1 bytes from index {}", i));
        // Counts the accepted bytes, lead included: E2 82 41 fails at its third byte with good at
        // 2, so the message says 2 bytes.
        std::size_t good = 1;
        for (; good < width; ++good) {
            if (i + good >= bytes.size()) {
                return std::unexpected(AppError::invalid("incomplete utf-8 byte sequence from index {}", i));
            }
            const unsigned char c = b[i + good];
            const auto [low, high] = good == 1 ? second_byte_range(b[i]) : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
            if (!continuation(c) || c < low || c > high) {
                return std::unexpected(AppError::invalid("invalid utf-8 sequence of {} bytes from index {}", good, i));
            }
        }
        i += width;
    }
    return bytes;
}

}  // namespace kz
