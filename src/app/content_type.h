// Content types for the files the window loads.
#pragma once

#include <string>
#include <string_view>

namespace kz {

// Sniffs the leading bytes first (binary signatures, then the HTML patterns of
// the WHATWG MIME Sniffing standard); falls back on the path's extension.
std::string content_type_for(std::string_view request_path, std::string_view bytes);

// The type that the sniffer sees in the bytes, or "text/plain" when it sees none.
std::string sniff_content_type(std::string_view bytes);

// The type for a path by the text after its last "." ("text/html" when unknown).
std::string content_type_by_extension(std::string_view request_path);

}  // namespace kz
