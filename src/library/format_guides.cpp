#include "library/format_guides.h"

#include "app/atomic_file.h"

namespace kz {
namespace {

Result<void> keep_current(const std::filesystem::path& path, const std::string& text) {
    auto current = read_file(path);
    if (current && *current == text) return {};
    return write_file_atomically(path, text);
}

}  // namespace

Result<void> write_format_guides(const std::filesystem::path& plugins_folder) {
    std::error_code ec;
    std::filesystem::create_directories(plugins_folder, ec);
    if (ec) return std::unexpected(AppError::io(ec));
    TRY(keep_current(plugins_folder / kParserGuideFile, parser_format_guide()));
    TRY(keep_current(plugins_folder / kRuleGuideFile, rule_format_guide()));
    return {};
}

}  // namespace kz
