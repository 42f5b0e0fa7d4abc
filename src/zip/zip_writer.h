// A writer of ZIP archives straight to a file, the counterpart of ZipReader:
// each entry is given whole, so its checksum and sizes are known before its
// local header is written and no data descriptor is needed. There is no
// ZIP64: an entry, an offset or an entry count that the classic format
// cannot hold is refused with a clear error instead of a damaged archive.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"

namespace kz {

// The options every entry of one archive shares: Deflate at `level` (0
// stores), one DOS date and time in UTC, Unix mode 100644.
struct ZipEntryOptions {
    int level = 6;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

    // Two-second steps; a moment outside 1980..2107 becomes 1980-01-01 00:00:00.
    static ZipEntryOptions at(std::chrono::system_clock::time_point moment, int level = 6);
};

inline constexpr std::uint64_t kZipClassicLimit = 0xFFFFFFFFull;

class ZipWriter {
public:
    // Creates (or empties) the file at `path` for writing.
    static Result<ZipWriter> create(const std::filesystem::path& path);
    // Writes to a file opened by the caller (a PendingFile's); closes it.
    static ZipWriter adopt(int fd) { return ZipWriter(fd); }

    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ZipWriter(const ZipWriter&) = delete;
    ~ZipWriter();

    // Starting the entry fails as Invalid (a name or size the format cannot
    // hold, the archive full); writing it fails as Io.
    Result<void> add(std::string_view name, std::string_view data, const ZipEntryOptions& options);

    // The central directory and the end record, then the file flushed to the
    // disk and closed. Failures of the format are Invalid, of the file Io.
    Result<void> finish();

private:
    struct CentralRecord {
        std::string name;
        std::uint16_t method;
        std::uint16_t dos_time;
        std::uint16_t dos_date;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint32_t offset;
    };

    explicit ZipWriter(int fd) : fd_(fd) {}
    static void put_shared_fields(std::string& out, const CentralRecord& record);
    Result<void> write(std::string_view bytes);

    int fd_ = -1;
    std::uint64_t offset_ = 0;
    std::vector<CentralRecord> directory_;
    std::string packed_;  // reused between entries
};

// Deflate (raw, no zlib wrapper) of `data` at `level` into `out`.
void deflate_raw(std::string_view data, int level, std::string& out);

}  // namespace kz
