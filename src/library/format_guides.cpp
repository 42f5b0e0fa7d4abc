#include "library/format_guides.h"

#include "app/atomic_file.h"
#include "app/path_error.h"
#include "app/private_folders.h"
#include "app/regular_file.h"

namespace kz {
namespace {

Result<void> keep_current(const std::filesystem::path& path, const std::string& text) {
    // Anything there but the guide as it stands (a link, a FIFO, a longer
    // file) is replaced, never read through.
    auto current = read_own_file(path, text.size());
    if (current && *current == text) return {};
    return naming_path(write_file_atomically(path, text), path.string());
}

}  // namespace

Result<void> write_format_guides(const std::filesystem::path& plugins_folder) {
    std::error_code ec;
    create_private_directories(plugins_folder, ec);
    // Every plugin command starts here, so the folder it names is what tells
    // the user that the plugins folder (set in Settings) is the one at fault.
    if (ec) return std::unexpected(io_error_at(plugins_folder.string(), ec));
    TRY(keep_current(plugins_folder / kParserGuideFile, parser_format_guide()));
    TRY(keep_current(plugins_folder / kRuleGuideFile, rule_format_guide()));
    return {};
}

}  // namespace kz
