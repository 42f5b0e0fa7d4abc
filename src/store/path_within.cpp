/*
 * Resolves both paths on disk and compares them by whole components, so /a/bc is not inside /a/b.
 */
#include "store/path_within.h"

#include <system_error>

namespace kz {

namespace fs = std::filesystem;

bool lies_within(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path resolved_folder = fs::canonical(folder, ec);
    if (ec) return false;
    auto p = resolved.begin();
    for (const fs::path& component : resolved_folder) {
        // The end is tested first: /a runs out before /a/b does, and end() must not be
        // dereferenced.
        if (p == resolved.end() || *p != component) return false;
        ++p;
    }
    return true;
}

}  // namespace kz
