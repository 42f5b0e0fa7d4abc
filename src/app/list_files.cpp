#include "app/list_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "app/path_error.h"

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

// Calls `visit(path, is_folder, folder_fd, name)` for each entry of `folder`
// but links. The entry's kind comes from the folder listing itself: asking
// the file system about each entry again costs a call per file, which is
// most of the time spent listing a folder of statements.
template <typename Visit>
Result<void> each_entry(const fs::path& folder, Visit&& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::unexpected(io_error_at(folder.string(), {errno, std::generic_category()}));
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, ::closedir);
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {  // file systems that do not keep the kind in the folder
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return std::unexpected(io_error_at((folder / name).string(), {errno, std::generic_category()}));
            type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_LNK) continue;
        TRY(visit(folder / name, type == DT_DIR, ::dirfd(dir), entry->d_name));
    }
    if (errno != 0) return std::unexpected(io_error_at(folder.string(), {errno, std::generic_category()}));
    return {};
}

}  // namespace

Result<void> walk_folder(const fs::path& root, const fs::path& current,
                         std::vector<fs::path>& list) {
    return each_entry(current, [&](const fs::path& entry, bool is_folder, int, const char*) -> Result<void> {
        if (is_folder) return walk_folder(root, entry, list);
        list.push_back(relative_to(root, entry));
        return {};
    });
}

namespace {

Result<void> walk_sized(const fs::path& root, const fs::path& current, const FileVisit& visit) {
    return each_entry(current, [&](const fs::path& entry, bool is_folder, int folder_fd, const char* name) -> Result<void> {
        if (is_folder) return walk_sized(root, entry, visit);
        // Asked of the open folder, so the path is not resolved again.
        struct stat info {};
        const bool known = ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        visit(WalkedFile{relative_to(root, entry), known ? static_cast<std::uint64_t>(info.st_size) : 0,
                         known && S_ISREG(info.st_mode)});
        return {};
    });
}

}  // namespace

Result<void> walk_files(const fs::path& folder, const FileVisit& visit) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    return walk_sized(folder, folder, visit);
}

Result<FolderEntries> list_folder(const fs::path& folder) {
    std::error_code ec;
    FolderEntries entries;
    if (!fs::is_directory(folder, ec)) return entries;
    TRY(each_entry(folder, [&](const fs::path& entry, bool is_folder, int, const char*) -> Result<void> {
        (is_folder ? entries.folders : entries.files).push_back(entry.filename().native());
        return {};
    }));
    std::sort(entries.folders.begin(), entries.folders.end());
    std::sort(entries.files.begin(), entries.files.end());
    return entries;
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
