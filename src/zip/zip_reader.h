// A reader of ZIP archives held in memory, for input that may be hostile:
// workbooks that arrive by mail, backups and year archives. Entries may be
// stored, deflated or zstd-compressed; every entry's CRC-32 is checked, and
// caps on the entry count, on each entry's uncompressed size and on its
// compression ratio stop archives built to exhaust memory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

struct ZipLimits {
    std::uint64_t max_entries = 100'000;
    std::uint64_t max_entry_size = std::uint64_t(4) << 30;
    // Checked only for entries larger than ratio_floor: small entries of
    // repetitive text legitimately compress very well.
    std::uint64_t max_ratio = 1'100;
    std::uint64_t ratio_floor = std::uint64_t(1) << 20;
};

enum class ZipErrorKind {
    format,  // not a ZIP archive, a damaged directory or header, an unsupported entry
    data,    // the entry's data cannot be read: damaged stream, checksum mismatch, over a cap
};

struct ZipError {
    ZipErrorKind kind;
    std::string text;
};

template <typename T>
using ZipResult = std::expected<T, ZipError>;

struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

class ZipReader {
public:
    // Reads the central directory of the archive in `bytes`, which must
    // outlive the reader.
    static ZipResult<ZipReader> open(std::string_view bytes, ZipLimits limits = {});

    // In central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // The entry of exactly this name (case counts), if any.
    const ZipEntry* find(std::string_view name) const;

    // The uncompressed bytes of one entry of this archive.
    ZipResult<std::string> read(const ZipEntry& entry) const;

    // The entry of exactly this name, or none when there is no such entry.
    ZipResult<std::optional<std::string>> read(std::string_view name) const;

private:
    ZipReader(std::string_view bytes, ZipLimits limits, std::vector<ZipEntry> entries)
        : bytes_(bytes), limits_(limits), entries_(std::move(entries)) {}

    ZipResult<std::string_view> entry_data(const ZipEntry& entry) const;

    std::string_view bytes_;
    ZipLimits limits_;
    std::vector<ZipEntry> entries_;
};

}  // namespace kz
