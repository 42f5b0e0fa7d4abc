// A reader of ZIP archives held in memory, for input that may be hostile:
// workbooks that arrive by mail, backups and year archives. Entries may be
// stored, deflated or zstd-compressed, in the classic form or with ZIP64
// records (which some tools always write, and every tool past 4 GiB or
// 65,535 entries); every entry's CRC-32 is checked, and caps on the entry
// count, on each entry's and on all entries' uncompressed size and on the
// compression ratio stop archives built to exhaust memory or disk, 64-bit
// sizes alike. Entries must not share data: each local header is used by
// one entry, under the same name, and the entries' data ranges are
// disjoint, so one small stream cannot be unpacked many times over. An
// archive behind a self-extracting program is read as unzip reads it, its
// offsets taken from where its directory stands.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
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
    // The sum of the uncompressed sizes the central directory gives; as no
    // entry may give more than its size, it bounds all that can be unpacked.
    std::uint64_t max_total_size = std::uint64_t(32) << 30;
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
    std::string name;  // as text (entry_name.h)
    bool name_in_code_page_437 = false;  // read so for want of any other word (entry_name.h)
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint64_t data_offset = 0;  // where the compressed data begins, after the local header
};

// One entry's uncompressed bytes in pieces, so a large part is never held
// whole. The caps are checked before the first piece; the data may not run
// past the size its header gives, and once it is all read the size and the
// checksum are checked before the end is reported.
class ZipEntryStream {
public:
    ZipEntryStream(ZipEntryStream&&) noexcept;
    ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
    ~ZipEntryStream();

    // Up to `size` (more than 0) bytes into `out`: how many, 0 at the end.
    // After a fault every read gives that fault again.
    ZipResult<std::size_t> read(char* out, std::size_t size);

    // The uncompressed size its header gives.
    std::uint64_t size() const { return size_; }

private:
    friend class ZipReader;
    class Decoder;
    ZipEntryStream(const ZipEntry& entry, std::unique_ptr<Decoder> decoder);
    ZipResult<std::size_t> read_piece(char* out, std::size_t size);

    std::string label_;
    std::uint16_t method_;
    std::uint32_t crc32_;
    std::uint64_t size_;
    std::unique_ptr<Decoder> decoder_;
    std::uint64_t produced_ = 0;
    std::uint32_t checksum_ = 0;
    bool finished_ = false;
    std::optional<ZipError> fault_;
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

    // The uncompressed bytes of one entry of this archive, refused when its
    // header gives more than `cap` bytes. The text grows as the data
    // inflates, never sized by the header's word alone.
    ZipResult<std::string> read(const ZipEntry& entry, std::uint64_t cap = UINT64_MAX) const;

    // The same bytes in pieces; the archive's bytes must outlive the stream.
    ZipResult<ZipEntryStream> stream(const ZipEntry& entry) const;

    // The entry of exactly this name, or none when there is no such entry.
    ZipResult<std::optional<std::string>> read(std::string_view name, std::uint64_t cap = UINT64_MAX) const;

    // The sum of the entries' uncompressed sizes.
    std::uint64_t total_size() const;

private:
    ZipReader(std::string_view bytes, ZipLimits limits, std::vector<ZipEntry> entries)
        : bytes_(bytes), limits_(limits), entries_(std::move(entries)) {}

    std::string_view entry_data(const ZipEntry& entry) const;

    std::string_view bytes_;
    ZipLimits limits_;
    std::vector<ZipEntry> entries_;
};

}  // namespace kz
