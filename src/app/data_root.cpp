#include "app/data_root.h"

#include "app/percent_decode.h"
#include "app/regular_file.h"
#include "app/typed_path.h"
#include "records/yaml_read.h"

namespace kz {

std::string trim_text(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

std::filesystem::path resolve_data_root(const std::filesystem::path& config_folder,
                                        const std::filesystem::path& documents_folder) {
    const auto fallback = documents_folder / kDataRootName;
    // It names one folder: anything larger is no such file.
    constexpr std::size_t kMaxLocationBytes = std::size_t{1} << 20;
    auto text = read_own_file(config_folder / "location.yaml", kMaxLocationBytes);
    if (!text || to_valid_utf8(*text) != *text) return fallback;
    auto location = yaml::read_root<Location>(*text);
    if (!location) return fallback;
    const std::string folder = trim_text(location->app_folder);
    if (folder.empty()) return fallback;
    // A launcher's working folder is arbitrary, so a relative folder is taken
    // from the file's own folder.
    return stored_path(folder, config_folder);
}

}  // namespace kz
