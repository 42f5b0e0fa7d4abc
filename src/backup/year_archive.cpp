/*
 * Packs one past year's statement files into a zip, proves the zip by reading it back, and then
 * deletes the originals. The files are listed, written to a temporary and checked against the
 * disk; the temporary is committed under its final name, and only then are the originals unlinked.
 * A failure before the commit leaves the originals in place. One file list drives the writing, the
 * checking and the deleting, so the three agree on what the archive holds.
 */
#include "backup/year_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/ranges.h>

#include "app/atomic_file.h"
#include "app/path_error.h"
#include "app/private_folders.h"
#include "backup/backup_export.h"
#include "backup/leftovers.h"
#include "reading/statement_document.h"
#include "store/database.h"
#include "store/local_time.h"
#include "zip/mapped_file.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

// This command answers every failure with its bare message.
template <typename T>
Result<T> bare(Result<T> result) {
    // The new error is Invalid whatever the old kind was; its message is the cause where there is
    // one and the whole text otherwise.
    if (!result) return std::unexpected(AppError::invalid(result.error().cause().value_or(result.error().text())));
    return result;
}

AppError bare_errno_at(const fs::path& path, int error) {
    return AppError::invalid(io_error_at(path_text(path), {error, std::generic_category()}).cause().value_or(""));
}

// Exactly four ASCII digits. The fixed width makes comparing years as strings agree with their
// numeric order, and keeps path separators out of the archive's file name.
bool is_year(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct YearFile {
    fs::path path;
    std::string entry;
};

Result<void> write_archive(PendingFile& temporary, const std::vector<YearFile>& files) {
    // The descriptor passes to the writer; the caller goes on using the temporary for its path and
    // for the commit.
    auto writer = ZipWriter::adopt(temporary.release_descriptor());
    const auto options = ZipEntryOptions::at(std::chrono::system_clock::now());
    for (const YearFile& file : files) {
        const std::string bytes = TRY(bare(naming_path(read_statement_bytes(file.path), path_text(file.path))));
        TRY(bare(writer.add(file.entry, bytes, options)));
    }
    // A zip's directory stands after its last entry, so this comes once all files are added.
    TRY(bare(writer.finish()));
    return {};
}

// Every entry is decompressed and its CRC checked, and its size must be the
// file's size now: nothing is deleted on the word of the headers alone.
Result<void> check_archive(const fs::path& temporary, const std::vector<YearFile>& files) {
    const auto mapped = TRY(bare(naming_path(MappedFile::open(temporary), path_text(temporary))));
    const auto zip = ZipReader::open(mapped.bytes());
    if (!zip) return std::unexpected(AppError::invalid(zip.error().text));
    for (const YearFile& file : files) {
        const ZipEntry* entry = zip->find(file.entry);
        if (!entry) return std::unexpected(AppError::invalid(archive_error_text(file.entry, "no such entry")));
        const auto data = zip->read(*entry);
        if (!data) return std::unexpected(AppError::invalid(archive_error_text(file.entry, data.error().text)));
        struct stat info {};
        if (::stat(file.path.c_str(), &info) != 0) return std::unexpected(bare_errno_at(file.path, errno));
        // A file of 1000 bytes when packed and 1200 now stops the run here, with the originals
        // still in place.
        if (data->size() != static_cast<std::uint64_t>(info.st_size)) {
            return std::unexpected(AppError::invalid("{} didn't zip correctly; nothing was deleted", file.entry));
        }
    }
    return {};
}

// The month folder goes only when it is empty; institution folders stay.
// Files that cannot be deleted are reported: they would otherwise be read
// again beside their archive with nobody told.
Result<void> remove_originals(const std::vector<YearFile>& files, const fs::path& archive) {
    // Failures are gathered and the loop goes on, so one file that resists deletion does not keep
    // the others beside the archive. The folder removal is tried after each unlink, and rmdir
    // refuses until the last file is gone.
    std::vector<std::string> kept;
    for (const YearFile& file : files) {
        if (::unlink(file.path.c_str()) != 0) {
            kept.push_back(fmt::format("{} ({})", path_text(file.path), AppError::io_errno(errno).cause().value_or("")));
            continue;
        }
        (void)::rmdir(file.path.parent_path().c_str());
    }
    if (kept.empty()) return {};
    return std::unexpected(AppError::invalid("{} was written, but {} of the files could not be deleted: {}",
                                             path_text(archive), kept.size(), fmt::join(kept, "; ")));
}

}  // namespace

// With year 2023 a month of 2023-04 matches and 2024-01 does not. An empty year would match every
// file, so the year is checked before the call.
std::vector<fs::path> collect_year_files(const std::vector<StatementMonthFile>& files, std::string_view year) {
    std::vector<fs::path> out;
    for (const auto& file : files) {
        if (file.month.starts_with(year)) out.push_back(file.path);
    }
    return out;
}

// Zip entry names separate folders with forward slashes: a\b.pdf becomes a/b.pdf.
std::string replace_backslashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string archive_error_text(std::string_view entry, std::string_view reader_text) {
    return fmt::format("{}: {}", entry, reader_text);
}

Result<std::uint64_t> archive_year_statements(Store& store, const std::string& year) {
    return archive_year_statements(store, year, local_time_text("%Y"));
}

Result<std::uint64_t> archive_year_statements(Store& store, const std::string& year, const std::string& current_year) {
    const fs::path statements = data_folder_of(store.lock()->config_path) / "Statements";
    if (!is_year(year)) return std::unexpected(AppError::invalid("not a year"));
    // String order is enough for two four-digit years: 2023 passes when the current year is 2024,
    // while 2024 and 2025 are refused.
    if (!(year < current_year)) return std::unexpected(AppError::invalid("Only past years can be archived."));
    std::vector<YearFile> files;
    for (const fs::path& path : collect_year_files(list_statement_month_files(statements), year)) {
        // The entry name keeps the folders below Statements, so files of the same name in
        // different folders stay apart in the zip.
        files.push_back({path, replace_backslashes(path_text(path.lexically_relative(statements)))});
    }
    if (files.empty()) return std::unexpected(AppError::invalid("No statement files for {}.", year));
    const fs::path folder = statements / "Archive";
    std::error_code ec;
    create_private_directories(folder, ec);
    if (ec) return std::unexpected(bare_errno_at(folder, ec.value()));
    const fs::path archive = folder / (year + ".zip");
    struct stat info {};
    if (::stat(archive.c_str(), &info) == 0) {
        return std::unexpected(AppError::invalid("{} already exists.", path_text(archive)));
    }
    // A fresh temporary each run, removed on failure; a link planted at a
    // name is never written through.
    const fs::path stem = folder / ("." + year + ".zip.tmp");
    auto temporary = TRY(bare(PendingFile::create(stem)));
    TRY(write_archive(temporary, files));
    // Checked while it still has its temporary name, so a zip that fails never appears as the
    // year's archive.
    TRY(check_archive(temporary.path(), files));
    TRY(bare(temporary.commit(archive)));
    remove_fixed_temporary(stem);
    // The archive already stands under its final name, and a failure here leaves it there.
    TRY(remove_originals(files, archive));
    return files.size();
}

}  // namespace kz
