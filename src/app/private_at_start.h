// At start, what the program keeps of the user's money records and finds
// readable by others (made by an earlier version, copied in by another
// tool) is narrowed to the user: the per-user configuration folder, the
// application folder when it is the program's, its Plugins, Statements and
// .backups with the institution and month folders below Statements, and
// the database with its journal, log and shared-memory files and its
// backups wherever the settings put it.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "config/store.h"

namespace kz {

// `shared_folders` are the user's for other uses (their home and Documents
// folders): a folder that is or holds one of them is never narrowed, even
// when it holds config.yaml, and neither is one that holds the Kavero
// folder, which others may share.
void narrow_own_folders(const StoreData& data, const std::filesystem::path& config_folder,
                        const std::vector<std::filesystem::path>& shared_folders);

// As narrow_own_folders, but the institution and month folders below
// Statements, as many as the years the user keeps, are left to the work it
// answers: the window's start runs that after its first page is on its way.
[[nodiscard]] std::function<void()> narrow_own_folders_but_months(
    const StoreData& data, const std::filesystem::path& config_folder,
    const std::vector<std::filesystem::path>& shared_folders);

}  // namespace kz
