// `.library-shared.yaml` in the plugins folder: which plugin files were
// shared with the public library and what the submission endpoint answered.
// Read leniently (anything damaged reads as no shares); a later share of the
// same file name replaces its entry; entries are never removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/error.h"
#include "config/store.h"
#include "records/json_record.h"
#include "records/record.h"

namespace kz {

inline constexpr std::string_view kSharedPluginsFile = ".library-shared.yaml";

struct SharedEntry {
    std::string path;
    std::uint32_t version = 0;
    std::string url;
    std::uint64_t number = 0;
    std::string date;

    bool operator==(const SharedEntry&) const = default;
};

template <>
struct RecordTraits<SharedEntry> {
    static constexpr std::string_view name = "SharedEntry";
    static constexpr auto fields = std::make_tuple(
        field("path", &SharedEntry::path, kRequired), field("version", &SharedEntry::version, kRequired),
        field("url", &SharedEntry::url, kRequired), field("number", &SharedEntry::number, kRequired),
        field("date", &SharedEntry::date, kRequired));
};

// By plugin file name, in byte order.
using SharedPlugins = std::map<std::string, SharedEntry>;

// Never fails: a missing, unreadable or damaged file is the empty mapping.
SharedPlugins read_shared_plugins(const std::filesystem::path& folder);

// Replaces the whole file atomically.
Result<void> write_shared_plugins(const std::filesystem::path& folder, const SharedPlugins& shared);

struct ShareRecord {
    std::string file_name;
    std::uint32_t version = 0;
    std::string library_path;
    std::string url;
    std::uint64_t number = 0;
};

// Stores the share under its file name with today's local date, in the
// folder of `plugin_path`. The read, change and rewrite happen under the
// store's lock, so two shares that end together both stay. A failure to
// write leaves the old file and is not reported.
void record_shared_plugin(Store& store, const std::filesystem::path& plugin_path, const ShareRecord& share);

// null, or the entry as an object.
json::Json write_shared_entry_json(const std::optional<SharedEntry>& entry);

}  // namespace kz
