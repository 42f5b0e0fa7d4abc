/*
 * Converts the manifest record to and from YAML and JSON text, and opens a backup ZIP far enough
 * to tell whether this program can read it. Opening runs as a chain in which the first failure
 * ends the call: map the file, read the ZIP structure, extract manifest.yaml under its size cap,
 * check the text, parse it, then compare application name and format version. On success the open
 * archive is returned with the manifest, so a caller can go on to read other entries.
 */
#include "backup/manifest.h"

#include <ctime>

#include "app/path_error.h"
#include "backup/utf8_text.h"
#include "records/json_record.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"

namespace kz {

std::string write_manifest_yaml(const Manifest& manifest) { return yaml::write_document(manifest); }

Result<Manifest> read_manifest_yaml(std::string_view text) { return yaml::read_file_text<Manifest>(text); }

std::string write_manifest_json(const Manifest& manifest) { return json::to_json_text(manifest); }

std::string rfc3339_local(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // Rounds down, not toward zero, so the remainder stays non-negative before 1970 too: -0.25 s
    // becomes second -1 plus 750000000 ns.
    const auto seconds = floor<std::chrono::seconds>(moment);
    const auto nanos = duration_cast<nanoseconds>(moment - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = text;
    if (nanos != 0) {
        // Padded to nine digits first, so leading zeros survive: 120000000 ns shrinks to "120000"
        // and then "120", while 5000 ns stops at "000005".
        std::string fraction = fmt::format("{:09}", nanos);
        while (fraction.size() > 3 && fraction.ends_with("000")) fraction.resize(fraction.size() - 3);
        out += "." + fraction;
    }
    const long offset = local.tm_gmtoff;
    // The sign is taken off before dividing, or both parts would carry it: -12600 s is 210
    // minutes, printed as "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out;
}

AppError zip_entry_error(const ZipError& error) {
    if (error.kind == ZipErrorKind::format) return AppError::invalid(error.text);
    return AppError::io_message(error.text);
}

Result<std::optional<std::string>> read_archive_entry(const ZipReader& zip, std::string_view name,
                                                      std::uint64_t cap) {
    auto bytes = zip.read(name, cap);
    if (!bytes) return std::unexpected(zip_entry_error(bytes.error()));
    return std::move(*bytes);
}

Result<void> write_zip_entry(ZipWriter& writer, const ZipEntryOptions& options, std::string_view name,
                             std::string_view bytes) {
    return writer.add(name, bytes, options);
}

Result<std::pair<BackupArchive, Manifest>> read_backup_manifest(const std::filesystem::path& path) {
    auto file = TRY(naming_path(MappedFile::open(path), path.string()));
    auto zip = ZipReader::open(file.bytes());
    if (!zip) return std::unexpected(AppError::invalid("not a backup zip: {}", zip.error().text));
    const auto bytes = TRY(read_archive_entry(*zip, "manifest.yaml", kManifestEntryCap));
    // TRY has already returned read failures, so an empty value here means the entry is absent.
    if (!bytes) return std::unexpected(AppError::invalid("not a Kavero Zederarevo backup (no manifest.yaml)"));
    const auto text = TRY(utf8_text(*bytes));
    auto manifest = TRY(read_manifest_yaml(text));
    // The version must match exactly, so newer and older numbers are both refused.
    if (manifest.app != kBackupApp || manifest.format_version != kBackupFormatVersion) {
        return std::unexpected(
            AppError::invalid("unsupported backup: {} version {}", manifest.app, manifest.format_version));
    }
    // The reader was opened over the mapping's bytes, so the two are handed out together.
    return std::pair{BackupArchive{std::move(file), std::move(*zip)}, std::move(manifest)};
}

Result<Manifest> backup_manifest_of(const std::filesystem::path& path) {
    auto opened = TRY(read_backup_manifest(path));
    return std::move(opened.second);
}

}  // namespace kz
