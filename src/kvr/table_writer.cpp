/*
 * Puts bytes into a temporary beside the target, then moves that name over the target by a plain
 * rename or a checked swap. The table functions turn header and rows into CSV and end up in the
 * same byte writer as the whole-file copy. A PreparedTable carries both paths and the held lock
 * from writing to installing, so it has to stay alive until the install is done. The folder is
 * synced only after a successful move.
 */
#include "kvr/table_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/atomic_file.h"
#include "kvr/data_folder.h"
#include "kvr/table_swap.h"

namespace kz {

namespace fs = std::filesystem;

fs::path temporary_table_stem(const fs::path& target) {
    // /data/a.csv gives /data/.a.csv.tmp; the same parent keeps the later rename inside one
    // folder.
    return target.parent_path() / ("." + target.filename().string() + ".tmp");
}

Result<PreparedTable> write_temporary_table(const fs::path& target, const CsvRow& header, const CsvRows& rows) {
    return write_temporary_bytes(target, write_kvr_csv(header, rows), access_of(target));
}

Result<HeldTemporary> write_shared_temporary(const fs::path& stem, std::string_view bytes,
                                             const std::optional<FileAccess>& like) {
    const fs::path folder = stem.parent_path();
    // The access is given through the open descriptor, so it reaches the new file itself and not
    // whatever its name leads to.
    return write_temporary_file(stem, bytes, creation_mode(like), [&](int fd) { give_access(fd, like, folder); });
}

Result<PreparedTable> write_temporary_bytes(const fs::path& target, std::string_view bytes,
                                            const std::optional<FileAccess>& like) {
    const fs::path stem = temporary_table_stem(target);
    auto temporary = write_shared_temporary(stem, bytes, like);
    if (!temporary) return std::unexpected(AppError::invalid(path_error_text(stem, temporary.error().io_code())));
    return PreparedTable{target, std::move(temporary->path), std::move(temporary->lock)};
}

Result<void> write_file_into(const fs::path& target, std::string_view bytes, const std::optional<FileAccess>& like) {
    const auto written = TRY(write_shared_temporary(target.string() + ".tmp", bytes, like));
    if (::rename(written.path.c_str(), target.c_str()) != 0) {
        // errno is read before the unlink, which may overwrite it.
        const AppError failed = AppError::io_errno(errno);
        ::unlink(written.path.c_str());
        return std::unexpected(failed);
    }
    sync_folder(target.parent_path());
    return {};
}

Result<void> install_table(const PreparedTable& table) {
    if (::rename(table.temporary.c_str(), table.target.c_str()) != 0) {
        return std::unexpected(AppError::invalid(path_error_text(table.target, {errno, std::system_category()})));
    }
    sync_folder(table.target.parent_path());
    return {};
}

Result<bool> install_table_if_unchanged(const PreparedTable& table, const std::optional<std::string>& expected_hash) {
    const bool installed = TRY(swap_in_if(table.temporary, table.target, [&](const std::optional<std::string>& bytes) {
        return is_as_loaded(bytes, expected_hash);
    }));
    // Nothing is unlinked or synced on this path.
    if (!installed) return false;
    // What it replaced, where it came out by the exchange: the same bytes as
    // the copy the caller keeps.
    ::unlink(table.temporary.c_str());
    sync_folder(table.target.parent_path());
    return true;
}

Result<void> replace_table_file(const fs::path& target, const CsvRow& header, const CsvRows& rows) {
    const auto prepared = TRY(write_temporary_table(target, header, rows));
    auto installed = install_table(prepared);
    // install_table leaves the temporary in place when its rename fails, so it is removed here.
    if (!installed) ::unlink(prepared.temporary.c_str());
    return installed;
}

}  // namespace kz
