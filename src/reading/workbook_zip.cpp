/*
 * Reads the parts of a zipped workbook, either whole or in pieces, and works out which part a
 * relationship target means. A missing part comes back as an empty optional, while a failed read
 * comes back as the error's text. For reading in pieces, stream_workbook_part opens the part,
 * part_source feeds it to a parser, and finish_workbook_part then drains the same stream.
 */
#include "reading/workbook_zip.h"

#include <vector>

namespace kz {

ZipLimits workbook_zip_limits() {
    ZipLimits limits;
    limits.max_entries = 10'000;
    limits.max_entry_size = std::uint64_t(256) << 20;
    limits.max_ratio = 200;
    return limits;
}

std::expected<std::optional<std::string>, std::string> read_workbook_part(const ZipReader& zip,
                                                                          std::string_view name) {
    auto part = zip.read(name);
    if (!part) return std::unexpected(std::move(part).error().text);
    return std::move(*part);
}

std::expected<std::optional<ZipEntryStream>, std::string> stream_workbook_part(const ZipReader& zip,
                                                                               std::string_view name) {
    const ZipEntry* entry = zip.find(name);
    if (!entry) return std::optional<ZipEntryStream>();
    auto stream = zip.stream(*entry);
    if (!stream) return std::unexpected(std::move(stream).error().text);
    return std::optional<ZipEntryStream>(std::move(*stream));
}

XmlSource part_source(ZipEntryStream& part) {
    // Holds the stream by reference, so each call carries on where the last read stopped.
    return [&part](char* out, std::size_t size) -> std::expected<std::size_t, std::string> {
        auto got = part.read(out, size);
        if (!got) return std::unexpected(std::move(got).error().text);
        return *got;
    };
}

std::optional<std::string> finish_workbook_part(ZipEntryStream& part) {
    char rest[16 * 1024];
    while (true) {
        // The bytes are dropped; reading on until a count of zero only brings out a fault in the
        // part's remainder.
        const auto got = part.read(rest, sizeof rest);
        if (!got) return got.error().text;
        if (*got == 0) return std::nullopt;
    }
}

std::string resolve_part_target(std::string_view base_folder, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1))
                                                 : std::string(base_folder) + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        const auto slash = joined.find('/', start);
        const std::string piece = joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece == "..") {
            // A ".." with no folder left to leave is ignored: "xl/" with "../../a.xml" gives
            // "a.xml".
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            // Empty pieces, from doubled or trailing slashes, and "." never get here.
            parts.push_back(piece);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& piece : parts) {
        if (!out.empty()) out += '/';
        out += piece;
    }
    return out;
}

}  // namespace kz
