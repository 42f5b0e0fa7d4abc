#include "app/unicode_text.h"

#include <glib.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <cstdint>
#include <limits>

namespace kz {

DecodedChar decode_at(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return {b0, 1};
    const std::size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (need == 0 || i + need > text.size()) return {0xFFFD, 1};
    char32_t c = b0 & (0x3F >> (need - 1));
    for (std::size_t k = 1; k < need; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, need};
}

namespace {

// Calls f(begin, end) for each run of non-white-space bytes.
template <typename F>
void for_each_word(std::string_view text, F&& f) {
    std::size_t i = 0;
    std::size_t word = std::string_view::npos;
    while (i < text.size()) {
        const auto d = decode_at(text, i);
        if (is_white_space(d.c)) {
            if (word != std::string_view::npos) f(word, i);
            word = std::string_view::npos;
        } else if (word == std::string_view::npos) {
            word = i;
        }
        i += d.length;
    }
    if (word != std::string_view::npos) f(word, text.size());
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Only the ends are read, so a long line costs what its margins cost. The
// last character is found from the end: a sequence's lead byte is never a
// continuation byte, so the lead nearest the end starts the last character
// when its sequence reaches the end; otherwise the last byte stands alone,
// as it does when the text is read from the front.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto d = decode_at(text, begin);
        if (!is_white_space(d.c)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t lead = end - 1;
        while (lead > begin && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        auto d = decode_at(text, lead);
        if (lead + d.length != end) d = {0xFFFD, 1};
        if (!is_white_space(d.c)) break;
        end -= d.length;
    }
    return text.substr(begin, end - begin);
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_word(text, [&](std::size_t b, std::size_t e) {
        if (!out.empty()) out += ' ';
        out.append(text.substr(b, e - b));
    });
    return out;
}

std::string strip_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_word(text, [&](std::size_t b, std::size_t e) { out.append(text.substr(b, e - b)); });
    return out;
}

bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode_at(text, i);
        if (is_white_space(d.c)) return true;
        i += d.length;
    }
    return false;
}

bool is_bidi_format(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool has_control_or_bidi_format(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = decode_at(text, i).c;
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control || is_bidi_format(c)) return true;
        i += decode_at(text, i).length;
    }
    return false;
}

std::string without_bidi_format(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode_at(text, i);
        if (!is_bidi_format(d.c)) out.append(text.substr(i, d.length));
        i += d.length;
    }
    return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// ICU's root locale gives the Unicode mapping itself: the mappings that a
// language adds (Turkish and Azeri dotless i, Lithuanian dots) never apply,
// so a key lower-cased under one locale matches the same key under another.
std::string unicode_lower(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ICU measures text in 32-bit lengths; no name or cell comes near that.
    const bool too_long = text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    if (ascii || too_long || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return ascii_lower(text);
    std::string lowered;
    icu::StringByteSink<std::string> sink(&lowered, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    return U_SUCCESS(status) ? lowered : ascii_lower(text);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    for_each_word(text, [&](std::size_t b, std::size_t e) { words.push_back(text.substr(b, e - b)); });
    return words;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += decode_at(text, i).length) ++count;
    return count;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (; i < text.size() && count > 0; --count) i += decode_at(text, i).length;
    return text.substr(0, i);
}

}  // namespace kz
