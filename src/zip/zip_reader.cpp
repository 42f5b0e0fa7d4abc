#include "zip/zip_reader.h"
#include "app/little_endian.h"

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

namespace kz {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t method_zstd = 93;

ZipError format_error(std::string text) { return {ZipErrorKind::format, std::move(text)}; }
ZipError data_error(std::string text) { return {ZipErrorKind::data, std::move(text)}; }


std::optional<std::size_t> find_end_record(std::string_view bytes) {
    if (bytes.size() < end_record_size) return std::nullopt;
    // The record sits at the end, followed by a comment of up to 65535 bytes.
    const std::size_t last = bytes.size() - end_record_size;
    const std::size_t lowest = last > 65535 ? last - 65535 : 0;
    for (std::size_t at = last + 1; at-- > lowest;) {
        if (read_u32le(bytes, at) == end_signature && at + end_record_size + read_u16le(bytes, at + 20) == bytes.size()) {
            return at;
        }
    }
    return std::nullopt;
}

ZipResult<ZipEntry> read_central_header(std::string_view bytes, std::size_t& at) {
    if (bytes.size() - at < central_header_size || read_u32le(bytes, at) != central_signature) {
        return std::unexpected(format_error("damaged central directory"));
    }
    ZipEntry entry;
    entry.flags = read_u16le(bytes, at + 8);
    entry.method = read_u16le(bytes, at + 10);
    entry.crc32 = read_u32le(bytes, at + 16);
    entry.compressed_size = read_u32le(bytes, at + 20);
    entry.uncompressed_size = read_u32le(bytes, at + 24);
    const std::size_t name_length = read_u16le(bytes, at + 28);
    const std::size_t extra_length = read_u16le(bytes, at + 30);
    const std::size_t comment_length = read_u16le(bytes, at + 32);
    entry.local_header_offset = read_u32le(bytes, at + 42);
    const std::size_t total = central_header_size + name_length + extra_length + comment_length;
    if (bytes.size() - at < total) return std::unexpected(format_error("damaged central directory"));
    if (entry.compressed_size == 0xFFFFFFFF || entry.uncompressed_size == 0xFFFFFFFF ||
        entry.local_header_offset == 0xFFFFFFFF) {
        return std::unexpected(format_error("ZIP64 entries are not supported"));
    }
    entry.name.assign(bytes.substr(at + central_header_size, name_length));
    at += total;
    return entry;
}

std::string entry_label(const ZipEntry& entry) { return fmt::format("entry '{}'", entry.name); }

ZipResult<std::string> inflate_entry(std::string_view data, const ZipEntry& entry) {
    std::string out(entry.uncompressed_size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::unexpected(data_error("inflate failed"));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_FINISH);
    // Output space ran out before the stream ended: it holds more than the
    // header says, which is refused rather than followed.
    if (status == Z_BUF_ERROR && stream.avail_out == 0) {
        unsigned char probe;
        stream.next_out = &probe;
        stream.avail_out = 1;
        status = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        if (status == Z_STREAM_END && stream.avail_out == 1) return out;
        return std::unexpected(data_error(entry_label(entry) + " holds more data than its header says"));
    }
    const std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::unexpected(data_error(entry_label(entry) + " has damaged compressed data"));
    }
    if (produced != out.size()) {
        return std::unexpected(data_error(entry_label(entry) + " holds less data than its header says"));
    }
    return out;
}

ZipResult<std::string> unzstd_entry(std::string_view data, const ZipEntry& entry) {
    std::string out(entry.uncompressed_size, '\0');
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context) return std::unexpected(data_error("zstd failed"));
    // A frame's window can ask for a lot of memory; 2^27 bytes is zstd's own
    // default ceiling for untrusted frames.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 27);
    const std::size_t produced =
        ZSTD_decompressDCtx(context, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeDCtx(context);
    if (ZSTD_isError(produced)) {
        if (ZSTD_getErrorCode(produced) == ZSTD_error_dstSize_tooSmall) {
            return std::unexpected(data_error(entry_label(entry) + " holds more data than its header says"));
        }
        return std::unexpected(data_error(entry_label(entry) + " has damaged compressed data: " +
                                          ZSTD_getErrorName(produced)));
    }
    if (produced != out.size()) {
        return std::unexpected(data_error(entry_label(entry) + " holds less data than its header says"));
    }
    return out;
}

}  // namespace

ZipResult<ZipReader> ZipReader::open(std::string_view bytes, ZipLimits limits) {
    const auto end = find_end_record(bytes);
    if (!end) return std::unexpected(format_error("no end of central directory record"));
    if (*end >= 20 && read_u32le(bytes, *end - 20) == zip64_locator_signature) {
        return std::unexpected(format_error("ZIP64 archives are not supported"));
    }
    const std::uint64_t count = read_u16le(bytes, *end + 10);
    const std::uint64_t directory_size = read_u32le(bytes, *end + 12);
    const std::uint64_t directory_offset = read_u32le(bytes, *end + 16);
    if (read_u16le(bytes, *end + 4) != 0 || read_u16le(bytes, *end + 6) != 0 || read_u16le(bytes, *end + 8) != count) {
        return std::unexpected(format_error("multi-part archives are not supported"));
    }
    if (count > limits.max_entries) {
        return std::unexpected(data_error(fmt::format("the archive has more than {} entries", limits.max_entries)));
    }
    if (directory_offset > *end || directory_size > *end - directory_offset) {
        return std::unexpected(format_error("damaged central directory"));
    }
    std::vector<ZipEntry> entries;
    entries.reserve(count);
    std::size_t at = directory_offset;
    const std::string_view directory = bytes.substr(0, directory_offset + directory_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto entry = read_central_header(directory, at);
        if (!entry) return std::unexpected(std::move(entry).error());
        entries.push_back(std::move(*entry));
    }
    return ZipReader(bytes, limits, std::move(entries));
}

const ZipEntry* ZipReader::find(std::string_view name) const {
    for (const ZipEntry& entry : entries_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

ZipResult<std::string_view> ZipReader::entry_data(const ZipEntry& entry) const {
    const std::uint64_t at = entry.local_header_offset;
    if (at > bytes_.size() || bytes_.size() - at < local_header_size || read_u32le(bytes_, at) != local_signature) {
        return std::unexpected(format_error(entry_label(entry) + " has a damaged local header"));
    }
    const std::uint64_t start = at + local_header_size + read_u16le(bytes_, at + 26) + read_u16le(bytes_, at + 28);
    if (start > bytes_.size() || bytes_.size() - start < entry.compressed_size) {
        return std::unexpected(data_error(entry_label(entry) + " is cut short"));
    }
    return bytes_.substr(start, entry.compressed_size);
}

ZipResult<std::string> ZipReader::read(const ZipEntry& entry) const {
    if (entry.flags & 0x1) return std::unexpected(format_error(entry_label(entry) + " is encrypted"));
    if (entry.method != method_stored && entry.method != method_deflate && entry.method != method_zstd) {
        return std::unexpected(format_error(
            fmt::format("{} uses the unsupported compression method {}", entry_label(entry), entry.method)));
    }
    if (entry.uncompressed_size > limits_.max_entry_size) {
        return std::unexpected(data_error(fmt::format("{} is larger than {} bytes", entry_label(entry),
                                                      limits_.max_entry_size)));
    }
    if (entry.uncompressed_size > limits_.ratio_floor &&
        entry.uncompressed_size / std::max<std::uint64_t>(entry.compressed_size, 1) > limits_.max_ratio) {
        return std::unexpected(data_error(entry_label(entry) + " is compressed too densely to be trusted"));
    }
    const auto data = entry_data(entry);
    if (!data) return std::unexpected(data.error());

    ZipResult<std::string> out;
    if (entry.method == method_stored) {
        if (data->size() != entry.uncompressed_size) {
            return std::unexpected(data_error(entry_label(entry) + " has inconsistent sizes"));
        }
        out = std::string(*data);
    } else if (entry.method == method_deflate) {
        out = inflate_entry(*data, entry);
    } else {
        out = unzstd_entry(*data, entry);
    }
    if (!out) return out;
    const auto checksum = crc32_z(0, reinterpret_cast<const Bytef*>(out->data()), out->size());
    if (checksum != entry.crc32) return std::unexpected(data_error(entry_label(entry) + " fails its checksum"));
    return out;
}

ZipResult<std::optional<std::string>> ZipReader::read(std::string_view name) const {
    const ZipEntry* entry = find(name);
    if (!entry) return std::optional<std::string>();
    auto bytes = read(*entry);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return std::optional<std::string>(std::move(*bytes));
}

}  // namespace kz
