// Per-user folders of the application and the one-time carry-over of the
// folders an earlier identifier left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/error.h"

namespace kz {

// Reads one environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
EnvLookup process_environment();

struct UserBases {
    std::optional<std::filesystem::path> config;  // XDG_CONFIG_HOME, else HOME/.config
    std::optional<std::filesystem::path> data;    // XDG_DATA_HOME, else HOME/.local/share
};
UserBases user_bases(const EnvLookup& env);

// Copies `source` into `target` (created with its parents): folders
// recursively, regular files over existing ones, links skipped. The first
// failure ends the copy; what was copied before it stays.
Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& target);

// For the configuration base, then the data base: copies base/older-identifier
// to base/identifier when the older one is a folder and the current one does
// not exist. Failures are written to `diagnostics` ("copying {} to {}: {}")
// and start-up goes on. The older folders are never changed.
void carry_over_older_user_folders(const EnvLookup& env,
                                   const std::function<void(const std::string&)>& diagnostics);

}  // namespace kz
