// Installing and updating one plugin from the library: the local name, the
// decision between unchanged, replaced in place and saved beside the user's
// own copy, the checked download, and the record in .library-installed.yaml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "library/catalogue.h"
#include "records/record.h"

namespace kz {

struct PluginInstallResult {
    std::string fileName;
    std::uint32_t version = 0;
    bool changed = false;
    std::optional<std::string> keptYours;

    bool operator==(const PluginInstallResult&) const = default;
};

template <>
struct RecordTraits<PluginInstallResult> {
    static constexpr std::string_view name = "PluginInstallResult";
    static constexpr auto fields = std::make_tuple(
        field("fileName", &PluginInstallResult::fileName), field("version", &PluginInstallResult::version),
        field("changed", &PluginInstallResult::changed), field("keptYours", &PluginInstallResult::keptYours));
};

// in/rules/x-rule.yaml -> in-x-rule.yaml; in/bank/x-parser.yaml ->
// bank-x-parser.yaml; any other count of pieces: "/" replaced by "-".
std::string library_local_file_name(std::string_view catalogue_path);

// The name beside the user's copy: "-v{label}" before "-parser.yaml" or
// "-rule.yaml" (case as written), else "v{label}-" before the whole name.
std::string versioned_file_name(std::string_view file_name, std::string_view label);

// The entry's download address under the files base, piece by piece.
std::string library_file_url(std::string_view files_base_url, std::string_view catalogue_path);

Result<PluginInstallResult> install_library_plugin(const std::filesystem::path& plugins_folder,
                                                   const CatalogueEntry& entry, const std::string& files_base_url);

// The job of library_install: the catalogue, the entry, the install.
Result<PluginInstallResult> library_install_blocking(const std::string& catalogue_path,
                                                     const std::filesystem::path& plugins_folder);

}  // namespace kz
