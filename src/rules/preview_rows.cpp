#include "rules/preview_rows.h"

#include <sys/stat.h>

namespace kz {

std::optional<PreviewRows::FileIdentity> PreviewRows::identity_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

void PreviewRows::drop() {
    const std::lock_guard lock(mutex_);
    held_.reset();
}

// The held connection keeps its file open, so no other file can come to
// have the same identity while it is held.
bool PreviewRows::still_current(const std::filesystem::path& database_path) {
    if (!held_ || held_->path != database_path) return false;
    if (identity_of(database_path) != held_->file) return false;
    const auto version = data_version(held_->connection);
    return version && *version == held_->version;
}

Result<std::optional<std::shared_ptr<const StoredRows>>> PreviewRows::current(
    const std::filesystem::path& database_path) {
    using Answer = std::optional<std::shared_ptr<const StoredRows>>;
    const std::lock_guard lock(mutex_);
    if (still_current(database_path)) return Answer(held_->rows);
    held_.reset();

    const auto before = identity_of(database_path);
    auto opened = TRY(open_existing_database(database_path));
    if (!opened) return Answer();
    // Taken before the rows are read: a write that lands while they are
    // read changes the version, and the next preview reads them again.
    const auto version = data_version(*opened);
    if (!version) return std::unexpected(database_error(version.error()));
    auto rows = load_transactions(*opened, std::nullopt);
    if (!rows) return std::unexpected(database_error(rows.error()));
    if (auto months = load_staged_months(*opened, *rows); !months) return std::unexpected(database_error(months.error()));
    auto shared = std::make_shared<const StoredRows>(std::move(*rows));
    // Kept only when the path named the same file, unchanged, before the
    // open and after the read, so the identity is that of the rows read.
    if (const auto after = identity_of(database_path); before && after == before) {
        held_.emplace(Held{database_path, *after, *version, std::move(*opened), shared});
    }
    return Answer(std::move(shared));
}

}  // namespace kz
