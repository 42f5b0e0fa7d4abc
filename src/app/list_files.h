// Folder walking shared by start-up, backups and the application-folder report.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/error.h"

namespace kz {

// The paths, relative to `folder`, of every file below it, sorted component by
// component (each component by its bytes, a prefix first). Links are neither
// followed nor listed. A missing folder, or a path that is not a folder,
// gives an empty list.
Result<std::vector<std::filesystem::path>> list_files_recursive(const std::filesystem::path& folder);

// Adds to `list` the paths, relative to `root`, of the files below `current`.
Result<void> walk_folder(const std::filesystem::path& root, const std::filesystem::path& current,
                         std::vector<std::filesystem::path>& list);

// What lies directly in a folder, links left out, each list sorted by the
// names' bytes: its sub-folders, and everything else.
struct FolderEntries {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

// A missing folder, or a path that is not a folder, gives no entries.
Result<FolderEntries> list_folder(const std::filesystem::path& folder);

// Component-wise order of relative paths used by list_files_recursive.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kz
