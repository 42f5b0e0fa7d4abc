// The program's own start-up work, run once before any command: find the
// application folder, carry an older layout into it, choose and load
// config.yaml into the one Store.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/error.h"
#include "app/user_folders.h"
#include "config/store.h"

namespace kz {

struct StandardFolders {
    std::filesystem::path config_folder;  // XDG configuration base + the identifier
    std::filesystem::path documents;      // the documents folder, else the home folder
};

// Fails with "unknown path" when a folder cannot be named.
Result<StandardFolders> standard_folders(const EnvLookup& env);

using Diagnostics = std::function<void(const std::string&)>;

// With `later`, the work the first page does not need, which grows with
// what the statements folder holds, is left in it for the caller to run once
// the store is handed over; without, it is done here.
Result<std::unique_ptr<Store>> setup_app(const StandardFolders& folders, const Diagnostics& diagnostics,
                                         std::function<void()>* later = nullptr);

}  // namespace kz
