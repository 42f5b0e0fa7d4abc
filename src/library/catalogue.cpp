/*
 * Downloads the plugin library's index, reads it strictly and finds entries in it by path. The
 * sources are tried in order until one answers, parses and has format 1; each failure overwrites
 * one message, so the caller hears about the last source only. The files base travels with the
 * catalogue, which ties plugin downloads to the place that served their index.
 */
#include "library/catalogue.h"

#include <fmt/format.h>

#include <cstdlib>

#include "app/identity.h"
#include "library/strict_json.h"
#include "reading/utf8.h"
#include "mail/http_agent.h"
#include "records/json_record.h"

namespace kz {
namespace {

std::optional<std::string> library_base_from_environment() {
    const char* value = std::getenv("KVR_LIBRARY_URL");
    // A value that is not valid UTF-8 counts as unset, so the built-in sources apply.
    if (value == nullptr || first_invalid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::vector<LibrarySource> library_sources(const std::optional<std::string>& base_from_environment) {
    if (base_from_environment) {
        // Plain joining: the base must end in its own slash, as "lib/" gives "lib/index.json" but
        // "lib" gives "libindex.json".
        return {{*base_from_environment + "index.json", *base_from_environment + "files/"}};
    }
    const std::string site(kLibrarySiteBase);
    const std::string repository(kLibraryRepositoryBase);
    return {{site + "plugins/index.json", site + "plugins/files/"},
            {repository + "main/index.json", repository + "main/"}};
}

std::expected<std::string, std::string> library_http_get(const std::string& url, std::size_t limit) {
    auto agent = http_agent(kLibraryTimeLimitSeconds);
    if (!agent) return std::unexpected(agent.error());
    HttpRequest request = HttpRequest::get(url);
    request.headers = {{"X-KVR-App", identity::kVersion}};
    request.follow_redirects = true;  // the agent follows https redirects only
    request.reply_cap = limit;
    auto reply = agent->send(request);
    if (!reply) {
        const HttpFailure& failure = reply.error();
        // Tested before the kind, so an oversized body gets this message whatever kind it carries.
        if (failure.over_cap) return std::unexpected(fmt::format("{} is larger than expected", url));
        if (failure.kind == HttpFailure::Kind::Body) return std::unexpected(failure.text);
        return std::unexpected(fmt::format("couldn't reach {} ({})", url, failure.text));
    }
    // An error status comes as a reply and not as a failure, so it needs its own test.
    if (reply->failed()) return std::unexpected(fmt::format("{} answered {}", url, reply->status));
    return std::move(reply->body);
}

std::expected<Catalogue, std::string> read_catalogue_json(std::string_view body) {
    const auto value = parse_json_refusing_duplicates(body);
    if (!value) return std::unexpected(value.error());
    return json::from_json<Catalogue>(*value);
}

std::expected<FetchedCatalogue, std::string> fetch_library_catalogue() {
    std::string last_message;
    for (const LibrarySource& source : library_sources(library_base_from_environment())) {
        auto body = library_http_get(source.index_url, kCatalogueLimit);
        if (!body) {
            last_message = body.error();
            continue;
        }
        auto catalogue = read_catalogue_json(*body);
        if (!catalogue) {
            last_message = fmt::format("{}: {}", source.index_url, catalogue.error());
            continue;
        }
        // Seen only after the whole record was read: an index of another format that lacks a
        // required key fails above with the parse message.
        if (catalogue->format != 1) {
            last_message = fmt::format("the plugin library uses a newer format ({}); update Kavero Zederarevo",
                                       catalogue->format);
            continue;
        }
        return FetchedCatalogue{std::move(*catalogue), source.files_base_url};
    }
    return std::unexpected(fmt::format("The plugin library couldn't be reached: {}", last_message));
}

// The pointer leads into the catalogue's own vector, so it is good only while that catalogue lives
// and its plugins are not changed; null when no path matches.
const CatalogueEntry* find_catalogue_entry(const Catalogue& catalogue, std::string_view path) {
    for (const auto& entry : catalogue.plugins) {
        if (entry.path == path) return &entry;
    }
    return nullptr;
}

}  // namespace kz
