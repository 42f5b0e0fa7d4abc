#include "kvr/table_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kvr/data_folder.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

AppError bare_error(std::error_code error) { return AppError::invalid(error.message()); }

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path temporary_table_path(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".tmp");
}

Result<PreparedTable> write_temporary_table(const fs::path& target, const CsvRow& header, const CsvRows& rows) {
    return write_temporary_bytes(target, write_kvr_csv(header, rows));
}

Result<PreparedTable> write_temporary_bytes(const fs::path& target, std::string_view bytes) {
    PreparedTable prepared{target, temporary_table_path(target)};
    // Kavero's files belong to the user: the usual permissions, not private ones.
    const int fd = ::open(prepared.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(AppError::invalid(path_error_text(prepared.temporary, last_error())));
    if (const auto error = write_all(fd, bytes)) {
        ::close(fd);
        return std::unexpected(bare_error(error));
    }
    if (::fsync(fd) != 0) {
        const auto error = last_error();
        ::close(fd);
        return std::unexpected(bare_error(error));
    }
    if (::close(fd) != 0) return std::unexpected(bare_error(last_error()));
    return prepared;
}

Result<bool> target_unchanged(const fs::path& target, const std::optional<std::string>& hash) {
    const auto now = TRY(hash_file(target));
    return now == hash;
}

Result<void> install_table(const PreparedTable& table) {
    if (::rename(table.temporary.c_str(), table.target.c_str()) != 0) {
        return std::unexpected(AppError::invalid(path_error_text(table.target, last_error())));
    }
    sync_folder(table.target.parent_path());
    return {};
}

Result<void> replace_unchanged_table(const fs::path& target, const CsvRow& header, const CsvRows& rows,
                                     const std::optional<std::string>& read_hash, std::string_view table) {
    const auto prepared = TRY(write_temporary_table(target, header, rows));
    const auto unchanged = target_unchanged(target, read_hash);
    if (!unchanged || !*unchanged) {
        std::error_code ec;
        fs::remove(prepared.temporary, ec);
        if (!unchanged) return std::unexpected(unchanged.error());
        return std::unexpected(AppError::invalid(
            "Kavero's {} file changed while the export ran (in KVR or by a sync). It was not overwritten: run the "
            "export again.",
            table));
    }
    return install_table(prepared);
}

Result<void> replace_table_file(const fs::path& target, const CsvRow& header, const CsvRows& rows) {
    return install_table(TRY(write_temporary_table(target, header, rows)));
}

}  // namespace kz
