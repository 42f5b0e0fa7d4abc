// Where the application folder (the data root) is: the folder named in
// location.yaml of the per-user configuration folder, else "Kavero Zederarevo"
// in the documents folder.
#pragma once

#include <filesystem>
#include <string>

#include "records/record.h"

namespace kz {

inline constexpr const char* kDataRootName = "Kavero Zederarevo";

struct Location {
    std::string app_folder;
};

template <>
struct RecordTraits<Location> {
    static constexpr std::string_view name = "Location";
    static constexpr auto fields = std::make_tuple(field("appFolder", &Location::app_folder, kRequired));
};

// Never fails: a missing, unreadable or unusable location.yaml, or a blank
// appFolder, gives the default.
std::filesystem::path resolve_data_root(const std::filesystem::path& config_folder,
                                        const std::filesystem::path& documents_folder);

// White space removed from both ends.
std::string trim_text(std::string_view text);

}  // namespace kz
