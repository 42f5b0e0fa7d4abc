// `.library-installed.yaml` in the plugins folder: which plugin files came
// from the library, from which catalogue path, version and digest. Read
// leniently (anything wrong reads as no record at all), written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "records/record.h"

namespace kz {

inline constexpr const char* kInstalledPluginsFile = ".library-installed.yaml";

// The most read of a list of the plugins folder's files (this one, and the
// list of shared plugins): a line or two a plugin.
inline constexpr std::size_t kMaxPluginListBytes = std::size_t{4} << 20;

struct InstalledEntry {
    std::string path;
    std::uint32_t version = 0;
    std::string sha256;

    bool operator==(const InstalledEntry&) const = default;
};

template <>
struct RecordTraits<InstalledEntry> {
    static constexpr std::string_view name = "InstalledEntry";
    static constexpr auto fields =
        std::make_tuple(field("path", &InstalledEntry::path, kRequired),
                        field("version", &InstalledEntry::version, kRequired),
                        field("sha256", &InstalledEntry::sha256, kRequired));
};

using InstalledPlugins = std::map<std::string, InstalledEntry>;

// Never fails: a missing or damaged file, or a key that is no plain plugin
// file name (it would be joined to the folder), gives the empty mapping.
InstalledPlugins read_installed_plugins(const std::filesystem::path& plugins_folder);

// Replaces the file whole, atomically.
Result<void> write_installed_plugins(const std::filesystem::path& plugins_folder, const InstalledPlugins& plugins);

// Runs `work` holding an exclusive lock on the folder (created first when
// missing): installs write their files and records one at a time.
Result<void> with_plugins_folder_lock(const std::filesystem::path& plugins_folder,
                                      const std::function<Result<void>()>& work);

// Adds or replaces one record, reading the file again first; called inside
// the folder lock, so installs that overlap keep each other's records.
Result<void> record_installed_plugin(const std::filesystem::path& plugins_folder, const std::string& file_name,
                                     const InstalledEntry& entry);

// The digest of the whole file; none when it cannot be read for any reason
// (among them a link, a FIFO, or a file larger than a plugin may be).
std::optional<std::string> file_sha256_hex(const std::filesystem::path& folder, std::string_view file_name);

// A regular file (not a folder) of that name in the folder.
bool is_existing_file(const std::filesystem::path& folder, std::string_view file_name);

}  // namespace kz
