// The public plugin library's index and the one download that serves both
// the index and the plugin files. Nothing is kept between calls: every
// library command fetches the index anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_info.h"
#include "library/library_settings.h"
#include "records/record.h"

namespace kz {

inline constexpr std::size_t kCatalogueLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kPluginFileLimit = 256 * 1024;
inline constexpr std::uint64_t kLibraryTimeLimitSeconds = 20;

// The built-in places the library is read from, tried in this order when
// KVR_LIBRARY_URL is not set: the library's own site, then the raw-file host
// of the repository that holds it (plugin files beside the index there).
inline constexpr std::string_view kLibrarySiteBase = library_settings::kSiteBase;
inline constexpr std::string_view kLibraryRepositoryBase =
    "https://raw.githubusercontent.com/kavero-zederarevo/plugin-library/";

struct LibrarySource {
    std::string index_url;
    std::string files_base_url;
};

struct CatalogueEntry {
    std::string path;
    std::string kind;
    std::string name;
    std::string description;
    std::uint32_t version = 0;
    std::string country;
    std::string institution;
    std::string statementType;
    std::vector<std::string> fileTypes;
    std::vector<std::string> emailDomains;
    std::optional<Author> author;
    std::string maintainer;
    std::string updated;
    std::string sha256;
    std::uint64_t size = 0;
};

struct Catalogue {
    std::uint32_t format = 0;
    std::vector<CatalogueEntry> plugins;
};

template <>
struct RecordTraits<CatalogueEntry> {
    static constexpr std::string_view name = "CatalogueEntry";
    static constexpr auto fields = std::make_tuple(
        field("path", &CatalogueEntry::path, kRequired), field("kind", &CatalogueEntry::kind, kRequired),
        field("name", &CatalogueEntry::name, kRequired), field("description", &CatalogueEntry::description),
        field("version", &CatalogueEntry::version, kRequired), field("country", &CatalogueEntry::country),
        field("institution", &CatalogueEntry::institution), field("statementType", &CatalogueEntry::statementType),
        field("fileTypes", &CatalogueEntry::fileTypes), field("emailDomains", &CatalogueEntry::emailDomains),
        field("author", &CatalogueEntry::author), field("maintainer", &CatalogueEntry::maintainer),
        field("updated", &CatalogueEntry::updated), field("sha256", &CatalogueEntry::sha256, kRequired),
        field("size", &CatalogueEntry::size, kRequired));
};

template <>
struct RecordTraits<Catalogue> {
    static constexpr std::string_view name = "Catalogue";
    static constexpr auto fields =
        std::make_tuple(field("format", &Catalogue::format, kRequired), field("plugins", &Catalogue::plugins, kRequired));
};

struct FetchedCatalogue {
    Catalogue catalogue;
    std::string files_base_url;
};

// The sources of one fetch: the variable's value used exactly as it stands
// (an empty value counts as set), else the two built-in ones.
std::vector<LibrarySource> library_sources(const std::optional<std::string>& base_from_environment);

// One GET with the app's version header and a 20-second deadline; the body
// when it is at most `limit` bytes, the message otherwise.
std::expected<std::string, std::string> library_http_get(const std::string& url, std::size_t limit);

// The index by the reading rules of the records: a key given twice anywhere
// is refused as well.
std::expected<Catalogue, std::string> read_catalogue_json(std::string_view body);

// The catalogue of the first source that gives a usable one, with that
// source's files base.
std::expected<FetchedCatalogue, std::string> fetch_library_catalogue();

// The first entry whose path equals `path` byte for byte.
const CatalogueEntry* find_catalogue_entry(const Catalogue& catalogue, std::string_view path);

}  // namespace kz
