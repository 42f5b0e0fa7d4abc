/*
 * Builds a ZIP archive front to back through one file descriptor and never seeks back. Each add()
 * writes a local header and the entry's data, compressed or as given, and then keeps a record in
 * directory_; finish() turns those records into the central directory and the end record, syncs
 * and closes. offset_ counts the bytes passed to write(), which is how an entry learns its own
 * position. finish() comes last and once: it sets fd_ to -1, after which write() answers EBADF.
 * The destructor only closes the descriptor, so without finish() the file has no directory.
 */
#include "zip/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "zip/entry_name.h"

namespace kz {
namespace {

constexpr std::uint16_t version_needed = 20;
// Upper byte 3: the attributes are Unix ones; lower byte: format version 2.0.
constexpr std::uint16_t version_made_by = (3 << 8) | 20;
// A regular file with rw-r--r--; finish() shifts it into the upper 16 bits of the external
// attributes, where Unix modes are kept.
constexpr std::uint32_t unix_mode_file = 0100644;

// Low byte first whatever the host's byte order, and bits above the 16th are dropped.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so the signature 0x04034b50 lands in the file as 50 4b 03 04, "PK" and two
// control bytes.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

ZipEntryOptions ZipEntryOptions::at(std::chrono::system_clock::time_point moment, int level) {
    ZipEntryOptions options;
    options.level = level;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm utc{};
    // A moment that cannot be converted keeps the default date but still carries the requested
    // level.
    if (!gmtime_r(&seconds, &utc)) return options;
    const int year = utc.tm_year + 1900;
    // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last that fits.
    if (year < 1980 || year > 2107) return options;
    // tm_mon counts from 0, the DOS month from 1. 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 22639.
    options.dos_date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
    // Five bits are left for the seconds, hence the halving: 13:45:31 gives 13 << 11 | 45 << 5 |
    // 15 = 28079, which reads back as 13:45:30.
    options.dos_time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
    return options;
}

void deflate_raw(std::string_view data, int level, std::string& out) {
    z_stream stream{};
    // Negative window bits select a raw stream without zlib's header and trailer, the form a ZIP
    // entry holds.
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, written over whatever `out` held before; the resize after the loop
    // cuts it to the bytes produced.
    out.resize(deflateBound(&stream, data.size()));
    // zlib counts in uInt: feed and drain in pieces that fit.
    constexpr std::size_t piece = std::size_t(1) << 30;
    std::size_t in_at = 0, out_at = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const std::size_t in_now = std::min(piece, data.size() - in_at);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_at));
        stream.avail_in = static_cast<uInt>(in_now);
        const std::size_t out_now = std::min(piece, out.size() - out_at);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + out_at);
        stream.avail_out = static_cast<uInt>(out_now);
        // Z_FINISH may be given only with the final input. For 2.5 GiB the first two pieces go in
        // with Z_NO_FLUSH and the last half with Z_FINISH; empty data finishes on the first turn
        // and still yields a valid stream.
        const bool last = in_at + in_now == data.size();
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        // What deflate left unread or unfilled is subtracted, so the next turn resumes at exactly
        // that byte.
        in_at += in_now - stream.avail_in;
        out_at += out_now - stream.avail_out;
        if (status == Z_STREAM_ERROR) break;
    }
    out.resize(out_at);
    deflateEnd(&stream);
}

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(AppError::io_errno(errno));
    return ZipWriter(fd);
}

// The fields the local header and the central directory share, from
// "version needed" to the extra field's length.
void ZipWriter::put_shared_fields(std::string& out, const CentralRecord& r) {
    put16(out, version_needed);
    put16(out, kZipFlagUtf8);  // names are UTF-8
    put16(out, r.method);
    put16(out, r.dos_time);
    put16(out, r.dos_date);
    put32(out, r.crc);
    put32(out, r.compressed_size);
    put32(out, r.size);
    put16(out, static_cast<std::uint32_t>(r.name.size()));
    put16(out, 0);  // no extra field
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : fd_(other.fd_), offset_(other.offset_), directory_(std::move(other.directory_)),
      packed_(std::move(other.packed_)) {
    // The moved-from writer must not close a descriptor that now belongs to this one.
    other.fd_ = -1;
}

ZipWriter::~ZipWriter() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> ZipWriter::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(AppError::io_errno(EBADF));
    // Counted before the loop, which shrinks `bytes` to nothing.
    offset_ += bytes.size();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(AppError::io_errno(errno));
        }
        // write() may take only part of what it is offered; the rest goes out on the next turn.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> ZipWriter::add(std::string_view name, std::string_view data, const ZipEntryOptions& options) {
    // The header stores the name's length in 16 bits.
    if (name.empty() || name.size() > 0xFFFF) {
        return std::unexpected(AppError::invalid("zip: the entry name '{}' cannot be stored", name));
    }
    // 0xFFFFFFFF itself is the ZIP64 marker, so it cannot be a plain size either.
    if (data.size() >= kZipClassicLimit) {
        return std::unexpected(AppError::invalid(
            "zip: {} holds {} bytes; an entry can hold at most {} bytes", name, data.size(), kZipClassicLimit - 1));
    }
    // The end record counts entries in 16 bits, so the 65,535th is accepted and the next refused.
    if (directory_.size() >= 0xFFFF) {
        return std::unexpected(AppError::invalid("zip: an archive can hold at most 65535 entries"));
    }
    if (offset_ >= kZipClassicLimit) {
        return std::unexpected(AppError::invalid("zip: the archive passed 4 GiB before {}", name));
    }
    CentralRecord record{std::string(name), 0, options.dos_time, options.dos_date, 0, 0,
                         static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(offset_)};
    // Taken over the uncompressed bytes, as readers check it after inflating. crc32_z takes a
    // size_t length, so no splitting is needed here.
    record.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    std::string_view stored = data;
    if (options.level != 0) {
        deflate_raw(data, options.level, packed_);
        record.method = 8;
        // A view into packed_, valid until the next add() overwrites that buffer.
        stored = packed_;
    }
    // Checked again because data that does not compress comes out of Deflate slightly larger than
    // it went in.
    if (stored.size() >= kZipClassicLimit) {
        return std::unexpected(AppError::invalid("zip: {} does not fit in an entry once compressed", name));
    }
    record.compressed_size = static_cast<std::uint32_t>(stored.size());

    std::string header;
    // The fixed part is 30 bytes: 4 of signature and 26 from put_shared_fields.
    header.reserve(30 + name.size());
    put32(header, 0x04034b50);
    put_shared_fields(header, record);
    header += name;
    TRY(write(header));
    TRY(write(stored));
    // Recorded only after both writes succeed, so the directory never lists an entry whose writing
    // failed.
    directory_.push_back(std::move(record));
    return {};
}

Result<void> ZipWriter::finish() {
    std::string directory;
    for (const CentralRecord& r : directory_) {
        put32(directory, 0x02014b50);
        put16(directory, version_made_by);
        put_shared_fields(directory, r);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, unix_mode_file << 16);
        put32(directory, r.offset);
        directory += r.name;
    }
    // Both the directory's start and its end must stay below the 32-bit limit; this is tested
    // before any of it is written.
    if (offset_ >= kZipClassicLimit || offset_ + directory.size() >= kZipClassicLimit) {
        return std::unexpected(AppError::invalid("zip: the archive is larger than 4 GiB, which needs ZIP64"));
    }
    // Taken before the directory is written, because write() moves offset_ past it.
    const auto directory_offset = static_cast<std::uint32_t>(offset_);
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    // The count appears twice: entries on this disk and entries in total, equal in a single-part
    // archive.
    put16(end, static_cast<std::uint32_t>(directory_.size()));
    put16(end, static_cast<std::uint32_t>(directory_.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, directory_offset);
    put16(end, 0);
    TRY(write(directory));
    TRY(write(end));
    const int fd = fd_;
    // Given up before fsync and close, so the destructor cannot close the same number again on any
    // path below.
    fd_ = -1;
    if (::fsync(fd) != 0) {
        // Saved because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(AppError::io_errno(error));
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) return std::unexpected(AppError::io_errno(errno));
    return {};
}

}  // namespace kz
