/*
 * Turns bytes into padded base64 and back, accepting only the one spelling the encoder would give.
 * Both directions rest on one digit string: the encoder indexes it, the decoder uses a reverse
 * table built from it at compile time. Decoding checks the symbols first, then length and padding,
 * then unpacks, and last refuses unused bits, so the first fault in that order decides the error.
 */
#include "app/base64.h"

#include <array>

namespace kz {
namespace {

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks a byte that is no digit, "=" included.
constexpr std::array<int, 256> decoding_table() {
    std::array<int, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kDigits.size(); ++i) table[static_cast<unsigned char>(kDigits[i])] = static_cast<int>(i);
    return table;
}
constexpr auto decoding = decoding_table();

AppError invalid_symbol(unsigned char c, std::size_t at) {
    return AppError::invalid("Invalid symbol {}, offset {}.", static_cast<int>(c), at);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as `i + 2 < size` because `size - 2` would wrap round for inputs under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kDigits[(n >> s) & 63];
    }
    // One or two bytes are left over. "M" (0x4D) gives the digits 19 and 16, so "TQ==".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += two ? kDigits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    auto bytes = base64_decode_checked(text);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

Result<std::string> base64_decode_checked(std::string_view text) {
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    // Symbols first, so a stray character is named wherever it stands.
    std::size_t padding_at = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (t[i] == '=') {
            if (padding_at == text.size()) padding_at = i;
            continue;
        }
        if (decoding[t[i]] < 0 || padding_at != text.size()) {
            // A digit after "=" means the "=" came too early, so that is what gets named: "QQ=A"
            // reports symbol 61, offset 2.
            if (padding_at != text.size() && decoding[t[i]] >= 0) return std::unexpected(invalid_symbol('=', padding_at));
            return std::unexpected(invalid_symbol(t[i], i));
        }
    }
    const std::size_t symbols = padding_at;
    const std::size_t pad = text.size() - padding_at;
    // One symbol beyond a multiple of four carries 6 bits, too few for a byte.
    if (symbols % 4 == 1) return std::unexpected(AppError::invalid("Invalid input length: {}", symbols));
    if (text.size() % 4 != 0 || pad > 2 || (pad > 0 && (symbols + pad) % 4 != 0)) {
        return std::unexpected(AppError::invalid("Invalid padding"));
    }
    if (pad > 0 && symbols % 4 == 0) return std::unexpected(invalid_symbol('=', padding_at));
    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    // Old bits may fall off the top of `v`, since at most 12 are still wanted.
    std::uint32_t v = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        v = (v << 6) | static_cast<std::uint32_t>(decoding[t[i]]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    // "QR==" leaves the bits 0001 of "R" (17) and is refused; "QQ==" leaves 0000 and gives "A".
    if (bits > 0 && (v & ((1u << bits) - 1)) != 0) {
        return std::unexpected(AppError::invalid("Invalid last symbol {}, offset {}.", static_cast<int>(t[symbols - 1]), symbols - 1));
    }
    return out;
}

}  // namespace kz
