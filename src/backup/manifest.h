// The backup archive's layout and its manifest: manifest.yaml, config.yaml,
// Plugins/..., Statements/... (on request) and passwords.yaml (with a
// passphrase), found by name, never by position.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "records/record.h"
#include "zip/mapped_file.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace kz {

inline constexpr std::string_view kBackupApp = "Kavero Zederarevo";
inline constexpr std::uint32_t kBackupFormatVersion = 1;

struct Manifest {
    std::string app;
    std::uint32_t format_version = 0;
    std::string created;
    std::string source_folder;
    bool includes_statements = false;
    bool includes_passwords = false;

    bool operator==(const Manifest&) const = default;
};

template <>
struct RecordTraits<Manifest> {
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = std::make_tuple(
        field("app", &Manifest::app, kRequired), field("formatVersion", &Manifest::format_version, kRequired),
        field("created", &Manifest::created, kRequired), field("sourceFolder", &Manifest::source_folder, kRequired),
        field("includesStatements", &Manifest::includes_statements, kRequired),
        field("includesPasswords", &Manifest::includes_passwords, kRequired));
};

std::string write_manifest_yaml(const Manifest& manifest);
Result<Manifest> read_manifest_yaml(std::string_view text);
std::string write_manifest_json(const Manifest& manifest);

// Local time in RFC 3339 with its offset (never "Z"), the fraction only when
// there is one, in the fewest of 3, 6 or 9 digits that hold it.
std::string rfc3339_local(std::chrono::system_clock::time_point moment);

// A backup opened for reading: the mapped file and its central directory.
struct BackupArchive {
    MappedFile file;
    ZipReader zip;
};

// Io when the file cannot be opened; Invalid "not a backup zip: {}", "not a
// Kavero Zederarevo backup (no manifest.yaml)", "unsupported backup: {} version {}";
// the entry's own failures as read_archive_entry gives them.
Result<std::pair<BackupArchive, Manifest>> read_backup_manifest(const std::filesystem::path& path);

// What the entries read whole may hold: a header that claims more is
// refused before anything is inflated.
inline constexpr std::uint64_t kManifestEntryCap = 64 * 1024;
inline constexpr std::uint64_t kPasswordsEntryCap = 4 << 20;
inline constexpr std::uint64_t kConfigEntryCap = 16 << 20;

// Whole and checked; none when the archive has no entry of exactly this name.
// Invalid when the entry cannot be opened, Io when its data cannot be read or
// its header gives more than `cap` bytes.
Result<std::optional<std::string>> read_archive_entry(const ZipReader& zip, std::string_view name,
                                                      std::uint64_t cap);

// The ZIP reader's failure in the kinds read_archive_entry uses.
AppError zip_entry_error(const ZipError& error);

Result<void> write_zip_entry(ZipWriter& writer, const ZipEntryOptions& options, std::string_view name,
                             std::string_view bytes);

Result<Manifest> backup_manifest_of(const std::filesystem::path& path);

}  // namespace kz
