/*
 * Answers request paths from the compressed file table. A path is trimmed and percent-decoded,
 * turned into a list of candidate keys, and the first key whose entry unpacks supplies the body.
 * The content type comes from the requested path and the body, while the policy header depends on
 * the key that was found.
 */
#include "app/embedded_assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "app/content_type.h"
#include "app/percent_decode.h"

namespace kz {

// base-uri, form-action and frame-ancestors do not fall back on default-src, so they have to be
// spelled out.
const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self'; worker-src 'self'; connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::optional<std::string> AssetTable::look_up(std::string_view key) const {
    // The binary search relies on the table being sorted by the same byte order as this
    // comparison.
    const auto it = std::lower_bound(
        files_.begin(), files_.end(), key,
        [](const EmbeddedFile& f, std::string_view k) { return std::string_view(f.key) < k; });
    // lower_bound gives the first key not less than `key`, which may be a different one.
    if (it == files_.end() || std::string_view(it->key) != key) return std::nullopt;

    std::string plain(it->plain_size, '\0');
    std::size_t size = plain.size();
    const auto status = BrotliDecoderDecompress(
        it->packed_size, it->packed, &size, reinterpret_cast<uint8_t*>(plain.data()));
    // A size other than the recorded one counts as damage, so no short body is handed out.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != plain.size()) return std::nullopt;
    return plain;
}

namespace {

// The decoded path without one trailing "/" or the leading "/", as the
// fallbacks need it ("index.html" for the empty path).
std::string normalised_path(std::string_view request_path) {
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

// Empty segments vanish, so "a//b" gives "/a/b". ".." is kept as plain text, since keys are only
// compared and never opened as files.
std::string key_of(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            key += '/';
            key.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string asset_key_for(std::string_view request_path) {
    return key_of(normalised_path(request_path));
}

AssetAnswer serve_asset(const AssetTable& table, std::string_view request_path) {
    const std::string path = normalised_path(request_path);
    // "/settings" tries "/settings", "/settings.html", "/settings/index.html" and then
    // "/index.html", so an unknown path gets the entry page and the 500 below needs that entry to
    // fail as well.
    const std::string candidates[] = {
        key_of(path),
        key_of(path + ".html"),
        key_of(path + "/index.html"),
        key_of("index.html"),
    };
    for (const auto& key : candidates) {
        auto body = table.look_up(key);
        if (!body) continue;
        AssetAnswer answer;
        answer.content_type = content_type_for(path, *body);
        answer.body = std::move(*body);
        // Tested on the key, not the path, so a page reached through a fallback carries the policy
        // too.
        if (ends_with(key, ".html")) {
            answer.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
        }
        return answer;
    }
    return AssetAnswer{500, "text/plain", fmt::format("asset not found: {}", path), {}};
}

}  // namespace kz
