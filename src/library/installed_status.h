// What came from the library and what it offers: the installed list, the
// update check against the catalogue, and parser suggestions for a sender.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "library/catalogue.h"
#include "library/installed_plugins.h"
#include "records/record.h"

namespace kz {

struct InstalledPluginStatus {
    std::string fileName;
    std::string path;
    std::string name;
    std::string kind;
    std::uint32_t installedVersion = 0;
    std::optional<std::uint32_t> libraryVersion;
    bool edited = false;

    bool operator==(const InstalledPluginStatus&) const = default;
};

template <>
struct RecordTraits<InstalledPluginStatus> {
    static constexpr std::string_view name = "InstalledPluginStatus";
    static constexpr auto fields = std::make_tuple(
        field("fileName", &InstalledPluginStatus::fileName), field("path", &InstalledPluginStatus::path),
        field("name", &InstalledPluginStatus::name), field("kind", &InstalledPluginStatus::kind),
        field("installedVersion", &InstalledPluginStatus::installedVersion),
        field("libraryVersion", &InstalledPluginStatus::libraryVersion),
        field("edited", &InstalledPluginStatus::edited));
};

// A catalogue entry with the installed copy that is at least as new.
struct LibrarySuggestion {
    CatalogueEntry entry;
    std::optional<std::string> installedAs;
};

// The installed mapping, limited to records whose file is still there.
InstalledPlugins list_installed_plugins(const std::filesystem::path& plugins_folder);

// None when the recorded file cannot be read.
std::optional<InstalledPluginStatus> installed_plugin_status(const std::filesystem::path& plugins_folder,
                                                             const std::string& file_name,
                                                             const InstalledEntry& record, const Catalogue& catalogue);

Result<std::vector<InstalledPluginStatus>> library_check_blocking(const std::filesystem::path& plugins_folder);

// Parser entries whose e-mail domains hold the address's domain, then those
// whose institution slug and the given one contain each other.
std::vector<const CatalogueEntry*> suggest_library_plugins(const Catalogue& catalogue, std::string_view address,
                                                           std::string_view institution);

LibrarySuggestion library_suggestion_of_entry(const std::filesystem::path& plugins_folder,
                                              const InstalledPlugins& installed, const CatalogueEntry& entry);

Result<std::vector<LibrarySuggestion>> library_suggest_blocking(const std::filesystem::path& plugins_folder,
                                                               const std::string& address,
                                                               const std::string& institution);

// The JSON results of the commands.
nlohmann::ordered_json write_library_suggestions_json(const std::vector<LibrarySuggestion>& suggestions);

}  // namespace kz
