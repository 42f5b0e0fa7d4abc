/*
 * Joins the record of installed plugins with the library catalogue, to tell how each installed
 * file stands against the library and which parser entries suit a sender. The two blocking
 * functions fetch the catalogue first and pass it, or single entries of it, to the other
 * functions, which look only at their arguments and the plugins folder. Suggested entries travel
 * as pointers into the fetched catalogue, so it must outlive them until each one is copied into
 * its result. Nothing here takes the folder lock or changes the record on disk.
 */
#include "library/installed_status.h"

#include <algorithm>

#include "app/unicode_text.h"
#include "library/library_names.h"
#include "records/json_record.h"

namespace kz {
namespace {

// Folds only A-Z, whatever the locale; other bytes must match exactly. The sizes are compared
// first because std::equal gets no end for b and would read past a shorter one.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Compares whole domains, so a subdomain of a listed domain does not match. An address that yields
// no domain matches no entry.
bool matches_domain(const CatalogueEntry& entry, const std::optional<std::string>& domain) {
    return domain && std::ranges::any_of(entry.emailDomains, [&](const std::string& listed) {
               return ascii_equal_ignoring_case(listed, *domain);
           });
}

// Containment counts in either direction: "first" matches an entry whose slug is "firstbank", and
// "firstbank" matches one whose slug is "first". Both empty checks are needed because an empty
// string is found in every string, so a blank institution on either side would match everything.
bool matches_institution(const CatalogueEntry& entry, const std::string& slug) {
    if (slug.empty()) return false;
    const std::string own = slugify(entry.institution);
    return !own.empty() && (own.find(slug) != std::string::npos || slug.find(own) != std::string::npos);
}

}  // namespace

InstalledPlugins list_installed_plugins(const std::filesystem::path& plugins_folder) {
    InstalledPlugins plugins = read_installed_plugins(plugins_folder);
    // Trims only the copy in memory; the records of vanished files stay in the file on disk.
    std::erase_if(plugins, [&](const auto& item) { return !is_existing_file(plugins_folder, item.first); });
    return plugins;
}

std::optional<InstalledPluginStatus> installed_plugin_status(const std::filesystem::path& plugins_folder,
                                                             const std::string& file_name,
                                                             const InstalledEntry& record, const Catalogue& catalogue) {
    if (!is_existing_file(plugins_folder, file_name)) return std::nullopt;
    const auto digest = file_sha256_hex(plugins_folder, file_name);
    if (!digest) return std::nullopt;
    // Null when the catalogue has no entry for the recorded path. The status is still built then:
    // the file name stands in for the name, the kind is empty and libraryVersion stays unset.
    const CatalogueEntry* entry = find_catalogue_entry(catalogue, record.path);
    InstalledPluginStatus status;
    status.fileName = file_name;
    status.path = record.path;
    status.name = entry ? entry->name : file_name;
    status.kind = entry ? entry->kind : std::string();
    status.installedVersion = record.version;
    if (entry) status.libraryVersion = entry->version;
    // Compared with the digest in the installation record, not with anything in the catalogue, so
    // a newer library version alone does not mark a file as edited.
    status.edited = *digest != record.sha256;
    return status;
}

Result<std::vector<InstalledPluginStatus>> library_check_blocking(const std::filesystem::path& plugins_folder) {
    auto fetched = fetch_library_catalogue();
    if (!fetched) return std::unexpected(AppError::invalid(fetched.error()));
    std::vector<InstalledPluginStatus> statuses;
    for (const auto& [file_name, record] : read_installed_plugins(plugins_folder)) {
        // A record whose file is gone or cannot be read is left out without failing the whole
        // check.
        if (auto status = installed_plugin_status(plugins_folder, file_name, record, fetched->catalogue)) {
            statuses.push_back(std::move(*status));
        }
    }
    return statuses;
}

std::vector<const CatalogueEntry*> suggest_library_plugins(const Catalogue& catalogue, std::string_view address,
                                                           std::string_view institution) {
    const auto domain = email_domain_of(address);
    const std::string slug = slugify(institution);
    std::vector<const CatalogueEntry*> by_domain;
    std::vector<const CatalogueEntry*> by_institution;
    for (const auto& entry : catalogue.plugins) {
        if (entry.kind != "parser") continue;
        // The else keeps an entry that matches both ways from being listed twice; it counts as a
        // domain match. Catalogue order is kept within each group.
        if (matches_domain(entry, domain)) {
            by_domain.push_back(&entry);
        } else if (matches_institution(entry, slug)) {
            by_institution.push_back(&entry);
        }
    }
    by_domain.insert(by_domain.end(), by_institution.begin(), by_institution.end());
    return by_domain;
}

// An installed copy counts when its path is the same and its version at least the entry's: a
// record at version 3 serves an entry at 2 or 3, but not one at 4, which leaves installedAs empty.
// If several files qualify, the first in file name order is named.
LibrarySuggestion library_suggestion_of_entry(const std::filesystem::path& plugins_folder,
                                              const InstalledPlugins& installed, const CatalogueEntry& entry) {
    for (const auto& [file_name, record] : installed) {
        if (record.path == entry.path && record.version >= entry.version && is_existing_file(plugins_folder, file_name)) {
            return {entry, file_name};
        }
    }
    return {entry, std::nullopt};
}

Result<std::vector<LibrarySuggestion>> library_suggest_blocking(const std::filesystem::path& plugins_folder,
                                                               const std::string& address,
                                                               const std::string& institution) {
    auto fetched = fetch_library_catalogue();
    if (!fetched) return std::unexpected(AppError::invalid(fetched.error()));
    const InstalledPlugins installed = read_installed_plugins(plugins_folder);
    std::vector<LibrarySuggestion> suggestions;
    for (const CatalogueEntry* entry : suggest_library_plugins(fetched->catalogue, address, institution)) {
        suggestions.push_back(library_suggestion_of_entry(plugins_folder, installed, *entry));
    }
    return suggestions;
}

nlohmann::ordered_json write_library_suggestions_json(const std::vector<LibrarySuggestion>& suggestions) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& suggestion : suggestions) {
        auto item = json::to_json(suggestion.entry);
        // Added to the entry's own members, so a suggestion is one flat object and not an entry
        // nested in another.
        item["installedAs"] = json::to_json(suggestion.installedAs);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace kz
