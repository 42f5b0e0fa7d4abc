// PDF statements: opened and decrypted by the object reader, repaired, then
// rendered page by page as physical-layout text, one visual line per line,
// without the text drawn at angles other than right ones (watermarks).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// The text of every page in page order, or one of the fixed failure texts.
// A password, when given, reaches only the object reader in this process.
std::expected<std::vector<std::string>, std::string> read_pdf_pages(
    std::string_view bytes, const std::optional<std::string>& password);

// Whether the bytes load as a PDF with this password (absent: the empty one).
// Only the load is done.
bool pdf_opens_with(std::string_view bytes, const std::optional<std::string>& password);

}  // namespace kz
