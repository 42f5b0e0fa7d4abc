// The one-time move of an older installation: config.yaml in the per-user
// configuration folder, "KVR Plugins" and "KVR Statements" in the documents
// folder. It only copies; the older files and folders stay as they are.
#pragma once

#include <filesystem>
#include <variant>

#include "app/error.h"

namespace kz {

struct NothingToMove {};
struct Moved {
    std::size_t plugin_files = 0;
    std::size_t statement_files = 0;
};
using MoveOutcome = std::variant<NothingToMove, Moved>;

Result<MoveOutcome> migrate_old_layout(const std::filesystem::path& data_root,
                                       const std::filesystem::path& older_config,
                                       const std::filesystem::path& documents_folder);

// Copies every file below `source` that `target` lacks, then checks that each
// file there has its source's size. Gives the number of files below `source`.
Result<std::size_t> copy_folder_checked(const std::filesystem::path& source, const std::filesystem::path& target);

// A stored text names `path` when, trimmed and not empty, it equals it
// component by component (doubled and trailing separators do not matter; case does).
bool names_same_path(std::string_view text, const std::filesystem::path& path);

}  // namespace kz
