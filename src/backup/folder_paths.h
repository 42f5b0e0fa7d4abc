// Folder texts compared and moved by whole components: config.yaml may hold
// paths written on another system, so "/" and "\" both separate, and a
// leading root or drive is a component of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"

namespace kz {

std::vector<std::string> path_components(std::string_view text);

// Component-wise: `path` is `folder` or lies below it. A drive letter
// matches in either case.
bool path_lies_within(std::string_view path, std::string_view folder);

// The next account, from `position` on, whose trimmed save path lies outside
// `statements`; `position` moves past it.
std::optional<std::string> next_account_save_path(const std::vector<EmailAccount>& accounts,
                                                  std::size_t& position, std::string_view statements);

// Moves a configured folder from the backup's source folder to this data
// folder when it lies there; anything else stays exactly as it was.
void rebase_path(std::string_view source_folder, const std::filesystem::path& data_folder, std::string& value);

}  // namespace kz
