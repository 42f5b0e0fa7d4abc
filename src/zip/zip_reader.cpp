#include "zip/zip_reader.h"
#include "app/error.h"
#include "app/little_endian.h"
#include "zip/entry_name.h"

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace kz {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::uint16_t zip64_extra_id = 0x0001;
// A 32-bit field holding this tells that its value stands in the entry's
// ZIP64 extended information field.
constexpr std::uint64_t zip64_marker = 0xFFFFFFFF;
constexpr std::uint16_t flag_data_descriptor = 0x8;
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

std::string entry_label(const ZipEntry& entry) { return fmt::format("entry '{}'", entry.name); }

// Where the central directory stands, and where it must end: at the end
// record, or at the ZIP64 end record when the archive has one.
struct DirectoryPlace {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
};

ZipError multi_part_error() { return format_error("multi-part archives are not supported"); }

DirectoryPlace classic_directory(std::string_view bytes, std::size_t end) {
    return {read_u16le(bytes, end + 10), read_u32le(bytes, end + 12), read_u32le(bytes, end + 16), end};
}

ZipResult<DirectoryPlace> checked_classic_directory(std::string_view bytes, std::size_t end) {
    const DirectoryPlace place = classic_directory(bytes, end);
    if (read_u16le(bytes, end + 4) != 0 || read_u16le(bytes, end + 6) != 0 || read_u16le(bytes, end + 8) != place.count) {
        return std::unexpected(multi_part_error());
    }
    return place;
}

// Where the ZIP64 end record stands: where its locator says or, behind a
// self-extracting program joined on (the locator counting from the
// archive's own start), just before the locator, as unzip looks for it,
// when the directory before it is moved on by the same length.
std::optional<std::uint64_t> zip64_record_place(std::string_view bytes, std::size_t locator) {
    const auto is_record_at = [&](std::uint64_t at) {
        return at <= locator && locator - at >= zip64_end_size && read_u32le(bytes, at) == zip64_end_signature;
    };
    const std::uint64_t claimed = read_u64le(bytes, locator + 8);
    if (is_record_at(claimed)) return claimed;
    if (locator < zip64_end_size || !is_record_at(locator - zip64_end_size)) return std::nullopt;
    const std::uint64_t at = locator - zip64_end_size;
    const std::uint64_t size = read_u64le(bytes, at + 40), offset = read_u64le(bytes, at + 48);
    if (at <= claimed || size > at || at - size < offset || at - size - offset != at - claimed) return std::nullopt;
    return at;
}

// The ZIP64 end record the locator points to. Its counts and offsets stand
// for the end record's, which may hold only 0xFFFF or 0xFFFFFFFF for them
// (some tools write the ZIP64 records for every archive).
ZipResult<DirectoryPlace> zip64_directory(std::string_view bytes, std::size_t locator) {
    const auto damaged = [] { return std::unexpected(format_error("damaged ZIP64 end of central directory record")); };
    if (read_u32le(bytes, locator + 4) != 0 || read_u32le(bytes, locator + 16) > 1) {
        return std::unexpected(multi_part_error());
    }
    const auto place = zip64_record_place(bytes, locator);
    if (!place) return damaged();
    const std::uint64_t at = *place;
    // The record's size counts what follows its first 12 bytes.
    const std::uint64_t record_size = read_u64le(bytes, at + 4);
    if (record_size < zip64_end_size - 12 || record_size > locator - at - 12) return damaged();
    const std::uint64_t count = read_u64le(bytes, at + 32);
    if (read_u32le(bytes, at + 16) != 0 || read_u32le(bytes, at + 20) != 0 || read_u64le(bytes, at + 24) != count) {
        return std::unexpected(multi_part_error());
    }
    return DirectoryPlace{count, read_u64le(bytes, at + 40), read_u64le(bytes, at + 48), at};
}

// A self-extracting archive is a program with the archive after it. Made
// by joining the two files, its offsets still count from the archive's own
// start: the directory is found where the end record says it ends, and the
// difference from where it should begin is added to every offset, as unzip
// does. Zero for an archive whose offsets are right.
std::uint64_t prepended_bytes(std::string_view bytes, const DirectoryPlace& place) {
    if (place.count == 0 || place.size > place.limit) return 0;
    const std::uint64_t found = place.limit - place.size;
    const auto is_directory_at = [&](std::uint64_t at) {
        return at <= bytes.size() - 4 && read_u32le(bytes, at) == central_signature;
    };
    if (found <= place.offset || is_directory_at(place.offset) || !is_directory_at(found)) return 0;
    return found - place.offset;
}

ZipResult<DirectoryPlace> directory_place(std::string_view bytes, std::size_t end) {
    if (end >= zip64_locator_size && read_u32le(bytes, end - zip64_locator_size) == zip64_locator_signature) {
        return zip64_directory(bytes, end - zip64_locator_size);
    }
    return checked_classic_directory(bytes, end);
}

// The ZIP64 extended information field in a header's extra data holds the
// 8-byte values of those of the header's fields that hold the marker, in
// the order `fields` gives them. Without such a field the values stand as
// written: 0xFFFFFFFF is a size the classic format can hold.
ZipResult<void> read_zip64_extra(std::string_view extra, std::initializer_list<std::uint64_t*> fields,
                                 const std::string& label) {
    std::optional<std::string_view> values;
    for (std::size_t at = 0; extra.size() - at >= 4 && !values;) {
        const std::size_t length = read_u16le(extra, at + 2);
        if (extra.size() - at - 4 < length) break;
        if (read_u16le(extra, at) == zip64_extra_id) values = extra.substr(at + 4, length);
        at += 4 + length;
    }
    if (!values) return {};
    std::size_t used = 0;
    for (std::uint64_t* field : fields) {
        if (*field != zip64_marker) continue;
        if (values->size() - used < 8) return std::unexpected(format_error(label + " has a damaged ZIP64 field"));
        *field = read_u64le(*values, used);
        used += 8;
    }
    return {};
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
    entry.name.assign(bytes.substr(at + central_header_size, name_length));
    TRY(read_zip64_extra(bytes.substr(at + central_header_size + name_length, extra_length),
                             {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset},
                             entry_label(entry)));
    at += total;
    return entry;
}

// Sizes a local header gives in its ZIP64 field must be the directory's,
// unless a data descriptor after the data carries them (flag bit 3).
ZipResult<void> check_local_zip64_sizes(std::string_view header, std::string_view extra, const ZipEntry& entry) {
    std::uint64_t size = read_u32le(header, 22);
    std::uint64_t compressed_size = read_u32le(header, 18);
    if (size != zip64_marker && compressed_size != zip64_marker) return {};
    TRY(read_zip64_extra(extra, {&size, &compressed_size}, entry_label(entry)));
    const bool described_after = read_u16le(header, 6) & flag_data_descriptor;
    if (!described_after && (size != entry.uncompressed_size || compressed_size != entry.compressed_size)) {
        return std::unexpected(format_error(entry_label(entry) + " has a damaged local header"));
    }
    return {};
}

// The entry's local header, read against the central directory's record: it
// must stand before the directory and carry the same name, and the entry's
// data must end before the directory begins.
ZipResult<void> check_local_header(std::string_view bytes, std::uint64_t directory_offset, ZipEntry& entry) {
    const std::uint64_t at = entry.local_header_offset;
    if (at > directory_offset || directory_offset - at < local_header_size || read_u32le(bytes, at) != local_signature) {
        return std::unexpected(format_error(entry_label(entry) + " has a damaged local header"));
    }
    const std::uint64_t name_length = read_u16le(bytes, at + 26);
    const std::uint64_t extra_length = read_u16le(bytes, at + 28);
    const std::uint64_t start = at + local_header_size + name_length + extra_length;
    if (start > directory_offset || bytes.substr(at + local_header_size, name_length) != entry.name) {
        return std::unexpected(format_error(entry_label(entry) + " has a damaged local header"));
    }
    TRY(check_local_zip64_sizes(bytes.substr(at, local_header_size),
                                bytes.substr(at + local_header_size + name_length, extra_length), entry));
    if (directory_offset - start < entry.compressed_size) {
        return std::unexpected(data_error(entry_label(entry) + " is cut short"));
    }
    entry.data_offset = start;
    return {};
}

// In the order of their local headers, each entry must end before the next
// begins: entries that share a header or data would unpack the same bytes
// again and again.
ZipResult<void> check_disjoint(const std::vector<ZipEntry>& entries) {
    std::vector<const ZipEntry*> order;
    order.reserve(entries.size());
    for (const ZipEntry& entry : entries) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const ZipEntry* a, const ZipEntry* b) {
        return a->local_header_offset < b->local_header_offset;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const ZipEntry& before = *order[i - 1];
        if (order[i]->local_header_offset < before.data_offset + before.compressed_size) {
            return std::unexpected(
                format_error(fmt::format("{} overlaps {}", entry_label(*order[i]), entry_label(before))));
        }
    }
    return {};
}

}  // namespace

// The decompressor of one entry, over its compressed bytes in memory.
class ZipEntryStream::Decoder {
public:
    static std::unique_ptr<Decoder> start(std::uint16_t method, std::string_view data) {
        auto decoder = std::unique_ptr<Decoder>(new Decoder(method, data));
        if (method == method_deflate) {
            if (inflateInit2(&decoder->inflate_, -MAX_WBITS) != Z_OK) return nullptr;
            decoder->inflating_ = true;
            decoder->inflate_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            decoder->inflate_.avail_in = static_cast<uInt>(data.size());
        } else if (method == method_zstd) {
            decoder->zstd_ = ZSTD_createDStream();
            if (!decoder->zstd_) return nullptr;
            // A frame's window can ask for a lot of memory; 2^27 bytes is
            // zstd's own default ceiling for untrusted frames.
            ZSTD_DCtx_setParameter(decoder->zstd_, ZSTD_d_windowLogMax, 27);
        }
        return decoder;
    }

    ~Decoder() {
        if (inflating_) inflateEnd(&inflate_);
        if (zstd_) ZSTD_freeDStream(zstd_);
    }

    struct Piece {
        std::size_t size = 0;
        bool ended = false;  // the compressed data is used up, its last frame or block complete
    };

    // Fills `out` as far as the data reaches; a fault's text else.
    std::expected<Piece, std::string> decode(char* out, std::size_t size) {
        if (method_ == method_stored) return copy(out, size);
        if (method_ == method_deflate) return inflate_into(out, size);
        return unzstd_into(out, size);
    }

private:
    Decoder(std::uint16_t method, std::string_view data) : method_(method), data_(data) {}

    std::expected<Piece, std::string> copy(char* out, std::size_t size) {
        const std::size_t n = std::min(size, data_.size() - at_);
        std::memcpy(out, data_.data() + at_, n);
        at_ += n;
        return Piece{n, at_ == data_.size()};
    }

    std::expected<Piece, std::string> inflate_into(char* out, std::size_t size) {
        inflate_.next_out = reinterpret_cast<Bytef*>(out);
        inflate_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
        const uInt room = inflate_.avail_out;
        while (inflate_.avail_out > 0 && !ended_) {
            const int status = inflate(&inflate_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended_ = true;
            } else if (status != Z_OK) {
                // Z_BUF_ERROR here means the data ended before the stream did.
                return std::unexpected(std::string("damaged"));
            }
        }
        return Piece{room - inflate_.avail_out, ended_};
    }

    std::expected<Piece, std::string> unzstd_into(char* out, std::size_t size) {
        ZSTD_outBuffer output{out, size, 0};
        ZSTD_inBuffer input{data_.data(), data_.size(), at_};
        while (output.pos < output.size && !ended_) {
            const std::size_t hint = ZSTD_decompressStream(zstd_, &output, &input);
            if (ZSTD_isError(hint)) return std::unexpected(std::string(ZSTD_getErrorName(hint)));
            // A frame ends at 0; the data may hold several frames.
            if (hint == 0 && input.pos == input.size) ended_ = true;
            if (hint != 0 && input.pos == input.size && output.pos < output.size) {
                return std::unexpected(std::string("the data ends inside a frame"));
            }
        }
        at_ = input.pos;
        return Piece{output.pos, ended_};
    }

    std::uint16_t method_;
    std::string_view data_;
    std::size_t at_ = 0;
    bool ended_ = false;
    z_stream inflate_{};
    bool inflating_ = false;
    ZSTD_DStream* zstd_ = nullptr;
};

ZipEntryStream::ZipEntryStream(const ZipEntry& entry, std::unique_ptr<Decoder> decoder)
    : label_(entry_label(entry)), method_(entry.method), crc32_(entry.crc32), size_(entry.uncompressed_size),
      decoder_(std::move(decoder)) {}

ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

ZipResult<std::size_t> ZipEntryStream::read(char* out, std::size_t size) {
    if (fault_) return std::unexpected(*fault_);
    auto got = read_piece(out, size);
    if (!got) fault_ = got.error();
    return got;
}

ZipResult<std::size_t> ZipEntryStream::read_piece(char* out, std::size_t size) {
    if (finished_) return 0;
    const auto damaged = [&](const std::string& why) {
        return std::unexpected(data_error(label_ + " has damaged compressed data" +
                                          (method_ == method_zstd ? ": " + why : std::string())));
    };
    const std::uint64_t left = size_ - produced_;
    if (left == 0) {
        // All the header promised is out: the data must end here too.
        char probe;
        const auto piece = decoder_->decode(&probe, 1);
        if (!piece) return damaged(piece.error());
        if (piece->size > 0) return std::unexpected(data_error(label_ + " holds more data than its header says"));
        if (!piece->ended) return damaged("the data ends inside a frame");
        if (checksum_ != crc32_) return std::unexpected(data_error(label_ + " fails its checksum"));
        finished_ = true;
        return 0;
    }
    const auto piece = decoder_->decode(out, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
    if (!piece) return damaged(piece.error());
    produced_ += piece->size;
    checksum_ = crc32_z(checksum_, reinterpret_cast<const Bytef*>(out), piece->size);
    if (piece->ended && produced_ < size_) {
        return std::unexpected(data_error(label_ + " holds less data than its header says"));
    }
    return piece->size;
}

ZipResult<ZipReader> ZipReader::open(std::string_view bytes, ZipLimits limits) {
    const auto end = find_end_record(bytes);
    if (!end) return std::unexpected(format_error("no end of central directory record"));
    auto place = directory_place(bytes, *end);
    if (!place) return std::unexpected(std::move(place).error());
    const std::uint64_t prepended = prepended_bytes(bytes, *place);
    place->offset += prepended;
    const auto [count, directory_size, directory_offset, directory_limit] = *place;
    if (count > limits.max_entries) {
        return std::unexpected(data_error(fmt::format("the archive has more than {} entries", limits.max_entries)));
    }
    if (directory_offset > directory_limit || directory_size > directory_limit - directory_offset) {
        return std::unexpected(format_error("damaged central directory"));
    }
    std::vector<ZipEntry> entries;
    entries.reserve(count);
    std::size_t at = directory_offset;
    const std::string_view directory = bytes.substr(0, directory_offset + directory_size);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto entry = read_central_header(directory, at);
        if (!entry) return std::unexpected(std::move(entry).error());
        // Compared so, as 64-bit sizes would wrap a sum.
        if (entry->uncompressed_size > limits.max_total_size - total) {
            return std::unexpected(
                data_error(fmt::format("the archive unpacks to more than {} bytes", limits.max_total_size)));
        }
        total += entry->uncompressed_size;
        // Moved on by the program's length, a header must still stand before the directory.
        if (entry->local_header_offset > directory_offset - prepended) {
            return std::unexpected(format_error(entry_label(*entry) + " has a damaged local header"));
        }
        entry->local_header_offset += prepended;
        if (auto local = check_local_header(bytes, directory_offset, *entry); !local) {
            return std::unexpected(local.error());
        }
        // Compared with the local header's name as stored, then read as text.
        entry->name_in_code_page_437 = name_in_code_page_437(entry->name, entry->flags);
        entry->name = entry_name_text(entry->name, entry->flags);
        entries.push_back(std::move(*entry));
    }
    if (auto disjoint = check_disjoint(entries); !disjoint) return std::unexpected(disjoint.error());
    return ZipReader(bytes, limits, std::move(entries));
}

const ZipEntry* ZipReader::find(std::string_view name) const {
    for (const ZipEntry& entry : entries_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::uint64_t ZipReader::total_size() const {
    std::uint64_t total = 0;
    for (const ZipEntry& entry : entries_) total += entry.uncompressed_size;
    return total;
}

// open() checked the header and the data's range.
std::string_view ZipReader::entry_data(const ZipEntry& entry) const {
    return bytes_.substr(entry.data_offset, entry.compressed_size);
}

ZipResult<ZipEntryStream> ZipReader::stream(const ZipEntry& entry) const {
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
    const std::string_view data = entry_data(entry);
    if (entry.method == method_stored && data.size() != entry.uncompressed_size) {
        return std::unexpected(data_error(entry_label(entry) + " has inconsistent sizes"));
    }
    auto decoder = ZipEntryStream::Decoder::start(entry.method, data);
    if (!decoder) return std::unexpected(data_error(entry.method == method_zstd ? "zstd failed" : "inflate failed"));
    return ZipEntryStream(entry, std::move(decoder));
}

ZipResult<std::string> ZipReader::read(const ZipEntry& entry, std::uint64_t cap) const {
    if (entry.uncompressed_size > cap) {
        return std::unexpected(data_error(fmt::format("{} is larger than {} bytes", entry_label(entry), cap)));
    }
    auto stream = this->stream(entry);
    if (!stream) return std::unexpected(std::move(stream).error());
    // The header's size is only a ceiling: the text doubles as data arrives,
    // so a header that claims gigabytes over a little data costs a little.
    constexpr std::size_t first_piece = 64 * 1024;
    std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(entry.uncompressed_size, first_piece)), '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == out.size() && out.size() < entry.uncompressed_size) {
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(entry.uncompressed_size, out.size() * 2)));
        }
        // At the header's size a read of one byte still finds the end or the
        // surplus that the stream refuses.
        char probe;
        const bool full = filled == out.size();
        const auto got = full ? stream->read(&probe, 1) : stream->read(out.data() + filled, out.size() - filled);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) {
            out.resize(filled);
            return out;
        }
        filled += *got;
    }
}

ZipResult<std::optional<std::string>> ZipReader::read(std::string_view name, std::uint64_t cap) const {
    const ZipEntry* entry = find(name);
    if (!entry) return std::optional<std::string>();
    auto bytes = read(*entry, cap);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return std::optional<std::string>(std::move(*bytes));
}

}  // namespace kz
