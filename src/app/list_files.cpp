#include "app/list_files.h"

#include <algorithm>

namespace kz {

namespace fs = std::filesystem;

namespace {
// Entries are listed as `current / name`, so the root's text is always their
// front; removing it keeps a trailing separator on the root harmless.
fs::path relative_to(const fs::path& root, const fs::path& entry) {
    std::string_view rest(entry.native());
    rest.remove_prefix(std::min(root.native().size(), rest.size()));
    while (!rest.empty() && rest.front() == fs::path::preferred_separator) rest.remove_prefix(1);
    return fs::path(rest);
}
}  // namespace

Result<void> walk_folder(const fs::path& root, const fs::path& current,
                         std::vector<fs::path>& list) {
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    if (ec) return std::unexpected(AppError::io(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::unexpected(AppError::io(ec));
        if (fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            TRY(walk_folder(root, it->path(), list));
        } else {
            list.push_back(relative_to(root, it->path()));
        }
    }
    if (ec) return std::unexpected(AppError::io(ec));
    return {};
}

bool path_components_less(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

Result<std::vector<fs::path>> list_files_recursive(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::vector<fs::path>{};
    std::vector<fs::path> list;
    TRY(walk_folder(folder, folder, list));
    std::sort(list.begin(), list.end(), path_components_less);
    return list;
}

}  // namespace kz
