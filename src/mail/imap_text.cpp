/*
 * Turns text into the forms IMAP commands carry: quoted strings, mailbox names and the XOAUTH2
 * response. A mailbox name is read one code point at a time; characters outside printable ASCII
 * gather as UTF-16 in a pending buffer, which goes out as one base64 run once a printable
 * character or the end comes. Nothing is kept between calls.
 */
#include "mail/imap_text.h"


#include "app/base64.h"

namespace kz {
namespace {

// One character of UTF-8 at `i`; a byte that starts no valid sequence stands
// for itself (as Latin-1), so a name is never cut short.
char32_t next_char(std::string_view text, std::size_t& i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length; 0 marks a continuation byte or one above 0xF7, which can't
    // lead.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n <= 1 || i + n > text.size()) {
        ++i;
        return b;
    }
    // Keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives
    // U+00E9.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont >> 6) != 0x2) {
            ++i;
            return b;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    i += n;
    return c;
}

void append_utf16(std::string& out, char32_t c) {
    const auto unit = [&](unsigned u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    if (c >= 0x10000) {
        // Leaves 20 bits for a surrogate pair: U+1F600 becomes 0xF600, written as D83D DE00.
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
    } else {
        unit(c);
    }
}

void flush_shifted(std::string& out, std::string& utf16) {
    if (utf16.empty()) return;
    // U+00E9 arrives as the bytes 00 E9, encodes to "AOk=" and leaves as "&AOk-".
    std::string digits = base64_encode(utf16);
    while (!digits.empty() && digits.back() == '=') digits.pop_back();
    for (char& d : digits) {
        if (d == '/') d = ',';
    }
    out += '&';
    out += digits;
    out += '-';
    utf16.clear();
}

}  // namespace

Result<std::string> imap_quote(std::string_view text) {
    for (const char c : text) {
        const char* shown = c == '\r' ? "'\\r'" : c == '\n' ? "'\\n'" : c == '\0' ? "'\\0'" : nullptr;
        if (shown) return std::unexpected(AppError::mail("Invalid character in input: {}", shown));
    }
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string modified_utf7(std::string_view utf8_name) {
    std::string out;
    std::string utf16;
    for (std::size_t i = 0; i < utf8_name.size();) {
        const char32_t c = next_char(utf8_name, i);
        if (c >= 0x20 && c <= 0x7E) {
            flush_shifted(out, utf16);
            out += c == '&' ? std::string("&-") : std::string(1, static_cast<char>(c));
        } else {
            append_utf16(utf16, c);
        }
    }
    flush_shifted(out, utf16);
    return out;
}

std::string xoauth2_response(std::string_view user, std::string_view access_token) {
    std::string raw = "user=";
    raw += user;
    // Two literals, because \x takes every hex digit after it and would swallow the "a" of "auth".
    raw += "\x01" "auth=Bearer ";
    raw += access_token;
    raw += "\x01\x01";
    return base64_encode(raw);
}

}  // namespace kz
