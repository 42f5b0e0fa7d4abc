// The interface's files, compiled into the program Brotli-compressed, and the
// answer the window gets for each request path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

struct EmbeddedFile {
    const char* key;  // "/" + the path below the build output, e.g. "/index.html"
    const unsigned char* packed;
    std::size_t packed_size;
    std::size_t plain_size;
};

// The table built from web/dist, sorted by key.
std::span<const EmbeddedFile> embedded_files();

class AssetTable {
public:
    explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

    // The plain bytes under an exact key; none when the key is absent or its
    // entry does not decompress. Decompresses on every call.
    std::optional<std::string> look_up(std::string_view key) const;

    std::span<const EmbeddedFile> files() const { return files_; }

private:
    std::span<const EmbeddedFile> files_;
};

struct AssetAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The policy sent with the entry document. The interface shows text that comes
// from mail, statement files and the plugin library, so nothing but the
// program's own scripts, styles, fonts and workers may load.
extern const char* const kContentSecurityPolicy;

// Answers one request of the window for a path on the application's origin.
AssetAnswer serve_asset(const AssetTable& table, std::string_view request_path);

// The key a request path names before any fallback: "/" and the decoded
// path's non-empty segments joined by "/" ("/index.html" for the empty path).
std::string asset_key_for(std::string_view request_path);

}  // namespace kz
