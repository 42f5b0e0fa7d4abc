// Folder walking shared by start-up, backups and the application-folder report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// A file found by walk_files: its path relative to the folder walked, its
// size (0 when it cannot be read) and whether it is a regular file.
struct WalkedFile {
    std::filesystem::path relative;
    std::uint64_t size = 0;
    bool regular = false;
};
using FileVisit = std::function<void(const WalkedFile&)>;

// Calls `visit` for every file below `folder`, in no set order, with what
// list_files_recursive lists (links neither followed nor listed; a missing
// folder, or a path that is not a folder, gives none) and each file's size,
// in one pass over the folders.
Result<void> walk_files(const std::filesystem::path& folder, const FileVisit& visit);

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
