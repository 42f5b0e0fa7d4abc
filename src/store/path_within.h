#pragma once

#include <filesystem>

namespace kz {

// True when `path`, with "." and ".." and every link resolved, is `folder` or
// lies below it (folder resolved the same way). False when either does not
// exist or cannot be resolved, so a name that climbs out, or a link that
// leads out, never counts as inside.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace kz
