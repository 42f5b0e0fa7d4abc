/*
 * Picks a content type from a file's bytes and its path. The bytes are compared with fixed
 * signatures, then with HTML tags; "text/plain" from that stage means nothing was recognised and
 * sends content_type_for on to the extension. The extension stage ends in "text/html", so some
 * type always comes out. Paths ending in ".svg" skip the bytes altogether.
 */
#include "app/content_type.h"

#include <algorithm>
#include <array>

#include "app/unicode_text.h"

namespace kz {
namespace {

struct Signature {
    // A view with its own length, because some signatures contain zero bytes that would end a C
    // string. The WebAssembly one is written in two pieces since "\x00a" would be read as the
    // single byte 0x0A.
    std::string_view prefix;
    // Where the prefix must stand: "WEBP" follows 8 bytes of container header, so that match needs
    // at least 12 bytes.
    std::size_t offset;
    std::string_view type;
};

using namespace std::string_view_literals;

// Formats recognised by their first bytes. WOFF and WOFF2 share one type,
// which is what web views expect of font files served by the program.
constexpr std::array<Signature, 13> kSignatures{{
    {"\x89PNG\r\n\x1a\n"sv, 0, "image/png"},
    {"\xFF\xD8\xFF"sv, 0, "image/jpeg"},
    {"GIF87a"sv, 0, "image/gif"},
    {"GIF89a"sv, 0, "image/gif"},
    {"WEBP"sv, 8, "image/webp"},
    {"\x00\x00\x01\x00"sv, 0, "image/vnd.microsoft.icon"},
    {"%PDF-"sv, 0, "application/pdf"},
    {"PK\x03\x04"sv, 0, "application/zip"},
    {"\x1F\x8B"sv, 0, "application/gzip"},
    {"wOFF"sv, 0, "application/font-woff"},
    {"wOF2"sv, 0, "application/font-woff"},
    {"OTTO"sv, 0, "font/otf"},
    {"\x00" "asm"sv, 0, "application/wasm"},
}};

// The HTML patterns of the WHATWG MIME Sniffing standard; each must be
// followed by a tag-terminating byte (space or ">").
constexpr std::array<std::string_view, 17> kHtmlPatterns{{
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
}};

bool is_sniff_space(unsigned char c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool starts_with_html(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && is_sniff_space(static_cast<unsigned char>(bytes[i]))) ++i;
    const std::string_view rest = bytes.substr(i);
    for (std::string_view pattern : kHtmlPatterns) {
        // The pattern and one byte after it must fit, which also keeps std::equal and the `next`
        // read inside `rest`.
        if (rest.size() <= pattern.size()) continue;
        const bool same = std::equal(pattern.begin(), pattern.end(), rest.begin(), [](char p, char c) {
            return ascii_lower(c) == ascii_lower(p);
        });
        const char next = rest[pattern.size()];
        // The terminator keeps "<B" from matching "<BODY>": the next byte there is "O", and the
        // search goes on to the longer pattern.
        if (same && (next == ' ' || next == '>')) return true;
    }
    return false;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size test must come first, or the subtraction would wrap and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string sniff_content_type(std::string_view bytes) {
    for (const auto& s : kSignatures) {
        if (bytes.size() >= s.offset + s.prefix.size() &&
            bytes.substr(s.offset, s.prefix.size()) == s.prefix) {
            return std::string(s.type);
        }
    }
    if (starts_with_html(bytes)) return "text/html";
    return "text/plain";
}

std::string content_type_by_extension(std::string_view request_path) {
    const auto dot = request_path.rfind('.');
    // Without a dot the whole path is looked up, so "css" gives "text/css" and "/about" the
    // default. The comparison is case-sensitive: "a.CSS" gets the default too.
    const std::string_view ext =
        dot == std::string_view::npos ? request_path : request_path.substr(dot + 1);
    struct Mapping {
        std::string_view ext, type;
    };
    static constexpr Mapping kTable[] = {
        {"css", "text/css"},     {"less", "text/css"},
        {"sass", "text/css"},    {"styl", "text/css"},
        {"csv", "text/csv"},     {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},  {"mjs", "text/javascript"},
        {"json", "application/json"},  {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},    {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},  {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    for (const auto& m : kTable) {
        if (m.ext == ext) return std::string(m.type);
    }
    return "text/html";
}

std::string content_type_for(std::string_view request_path, std::string_view bytes) {
    // An SVG that opens with "<!-- " would match an HTML pattern and be served as "text/html".
    if (ends_with(request_path, ".svg")) return content_type_by_extension(request_path);
    std::string sniffed = sniff_content_type(bytes);
    if (sniffed != "text/plain") return sniffed;
    return content_type_by_extension(request_path);
}

}  // namespace kz
